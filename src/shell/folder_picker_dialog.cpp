#include "shell/folder_picker_dialog.h"

#include <future>
#include <mutex>
#include <utility>

#include <gtk/gtk.h>

#include "shell/gobject_ref.h"
#include "shell/launcher_window.h"

namespace vorlen::shell {

using PickResult = Expected<std::optional<std::filesystem::path>>;

// The asking thread's side of one request; it holds nothing of GTK's, so
// either thread may let it go. Whatever way the request ends, the caller
// gets exactly one answer: one dropped unanswered (never shown, the window
// thread's queue closed) answers "cancelled".
struct FolderPickerDialog::Answer {
    std::mutex mutex;
    std::promise<PickResult> promise;
    bool answered = false;

    void give(PickResult result) {
        std::lock_guard lock(mutex);
        if (answered) return;
        answered = true;
        promise.set_value(std::move(result));
    }
    ~Answer() { give(std::optional<std::filesystem::path>()); }
};

// A picker on screen. Made, kept and released on the window thread only.
struct FolderPickerDialog::Shown {
    FolderPickerDialog* owner = nullptr;
    std::shared_ptr<Answer> answer;
    GObjectRef<GtkFileChooserNative> dialog;
};

FolderPickerDialog::FolderPickerDialog(std::weak_ptr<MainThreadQueue> queue, LauncherWindow& window)
    : queue_(std::move(queue)), window_(window) {}

FolderPickerDialog::~FolderPickerDialog() {
    // Nothing may call back into a picker that is gone.
    for (auto& shown : open_) g_signal_handlers_disconnect_by_data(shown->dialog.get(), shown.get());
}

PickResult FolderPickerDialog::pick_folder(const std::string& title, const std::filesystem::path& start_folder) {
    // Waiting here on the window thread would stop the very loop that has
    // to show the picker.
    if (on_window_thread()) return Error("The folder picker cannot be opened from the window thread.");
    auto answer = std::make_shared<Answer>();
    auto future = answer->promise.get_future();
    if (auto queue = queue_.lock()) {
        queue->post(
            [this, answer, title, start = start_folder.string()]() mutable { show(std::move(answer), title, start); });
    }
    answer.reset();
    return future.get();
}

void FolderPickerDialog::show(std::shared_ptr<Answer> answer, const std::string& title,
                              const std::string& start_folder) {
    if (closed_) return;  // `answer` says "cancelled" as it goes
    GtkWindow* parent = window_.alive() ? window_.window() : nullptr;
    auto shown = std::make_unique<Shown>();
    shown->owner = this;
    shown->answer = std::move(answer);
    shown->dialog = GObjectRef<GtkFileChooserNative>::adopt(
        gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
    // Without a folder of its own the chooser opens on "Recent", where a
    // typed path is not accepted; a real folder makes both work.
    const bool usable = !start_folder.empty() && g_file_test(start_folder.c_str(), G_FILE_TEST_IS_DIR);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(shown->dialog.get()),
                                        usable ? start_folder.c_str() : g_get_home_dir());
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(shown->dialog.get());
    gtk_native_dialog_set_modal(dialog, TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(&FolderPickerDialog::on_response), shown.get());
    open_.push_back(std::move(shown));
    gtk_native_dialog_show(dialog);
}

void FolderPickerDialog::on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* shown = static_cast<Shown*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (folder.get())
            shown->answer->give(std::optional<std::filesystem::path>(folder.get()));
        else
            shown->answer->give(Error("The chosen folder is not on a local file system."));
    } else {
        shown->answer->give(std::optional<std::filesystem::path>());
    }
    g_signal_handlers_disconnect_by_data(dialog, data);
    shown->owner->forget(shown);
}

void FolderPickerDialog::forget(Shown* shown) {
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->get() == shown) {
            // Released after the signal handler returns: GTK still uses the
            // dialog while it emits. The idle runs on the window thread.
            Shown* keep = it->release();
            open_.erase(it);
            g_idle_add_full(
                G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, keep,
                [](gpointer held) { delete static_cast<Shown*>(held); });
            return;
        }
    }
}

void FolderPickerDialog::close() {
    closed_ = true;
    auto open = std::move(open_);
    open_.clear();
    for (auto& shown : open) {
        shown->answer->give(std::optional<std::filesystem::path>());
        g_signal_handlers_disconnect_by_data(shown->dialog.get(), shown.get());
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(shown->dialog.get()));
    }
}

}  // namespace vorlen::shell
