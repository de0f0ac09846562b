// Shows whether the page runs inside the launcher's window.
const status = document.getElementById('status');
if (status && window.vorlenShell?.desktop === true) {
  status.textContent += ' (launcher window)';
}
