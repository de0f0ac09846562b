#pragma once

// The native folder picker: a GtkFileChooserNative for one folder, shown on
// the window thread over the window "main" while the asking worker thread
// waits for the player's choice.

#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "common/folder_picker.h"
#include "shell/main_thread_queue.h"

namespace vorlen::shell {

class LauncherWindow;

class FolderPickerDialog final : public FolderPicker {
public:
    // `window` may be gone by the time a picker opens; the picker then has
    // no owner.
    FolderPickerDialog(std::weak_ptr<MainThreadQueue> queue, LauncherWindow& window);
    ~FolderPickerDialog() override;
    FolderPickerDialog(const FolderPickerDialog&) = delete;
    FolderPickerDialog& operator=(const FolderPickerDialog&) = delete;

    Expected<std::optional<std::filesystem::path>> pick_folder(const std::string& title,
                                                               const std::filesystem::path& start_folder) override;

    // On the window thread, when the event loop has ended: every open picker
    // closes and its caller hears "cancelled", so no worker waits for a
    // choice that can no longer be made. Later requests are cancelled at once.
    void close();

private:
    struct Answer;
    struct Shown;

    // On the window thread.
    void show(std::shared_ptr<Answer> answer, const std::string& title, const std::string& start_folder);
    static void on_response(GtkNativeDialog* dialog, gint response, gpointer data);
    void forget(Shown* shown);

    std::weak_ptr<MainThreadQueue> queue_;
    LauncherWindow& window_;
    // Window thread only: the pickers on screen, which alone hold the
    // dialogs, so no dialog is ever released on the asking thread.
    std::vector<std::unique_ptr<Shown>> open_;
    bool closed_ = false;
};

}  // namespace vorlen::shell
