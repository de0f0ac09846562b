// The longest technical text the page keeps. Longer texts keep their start,
// which carries the user-facing sentence and the first causes.
export const detailsLimit = 16_000;
const truncationMark = '\n[truncated]';
// What is kept of a longer text; with the mark the result stays a little
// under the limit.
const keptOfLonger = 15_984;
const unknownError = 'Unknown technical error.';

function isErrorObject(value: unknown): value is Error {
  return value instanceof Error || Object.prototype.toString.call(value) === '[object Error]';
}

function describeUncapped(value: unknown): string {
  if (isErrorObject(value)) {
    const stack = typeof value.stack === 'string' ? value.stack : '';
    const message = String(value.message);
    let text = message;
    if (stack !== '') {
      // Chromium's stack starts with the name and message; WebKit's holds
      // only the frames, so the message is put in front of them there.
      text = stack.includes(message) ? stack : `${String(value)}\n${stack}`;
    }
    const cause: unknown = value.cause;
    if (cause !== null && cause !== undefined && cause !== value) text += `\nCaused by: ${String(cause)}`;
    return text;
  }
  if (typeof value === 'string') return value;
  const json = JSON.stringify(value, null, 2) as string | undefined;
  return json === undefined ? String(value) : json;
}

// The technical text of any failure: a command's rejection text as it is, an
// error object with its stack and cause, anything else as JSON. Never throws;
// the result is at most `detailsLimit` characters.
export function describeError(value: unknown): string {
  let text: string;
  try {
    text = describeUncapped(value);
  } catch {
    text = unknownError;
  }
  if (text.length <= detailsLimit) return text;
  return text.slice(0, keptOfLonger) + truncationMark;
}
