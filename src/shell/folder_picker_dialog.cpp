#include "shell/folder_picker_dialog.h"

#include <future>
#include <utility>

#include <gtk/gtk.h>

#include "shell/gobject_ref.h"
#include "shell/launcher_window.h"

namespace vorlen::shell {

using PickResult = Expected<std::optional<std::filesystem::path>>;

// One open or queued picker. Whatever way it ends, its caller gets exactly
// one answer; a request dropped unshown (the window thread's queue closed)
// answers "cancelled" as it goes.
struct FolderPickerDialog::Request {
    FolderPickerDialog* owner = nullptr;
    std::string title;
    std::promise<PickResult> promise;
    bool answered = false;
    GObjectRef<GtkFileChooserNative> dialog;

    void answer(PickResult result) {
        if (answered) return;
        answered = true;
        promise.set_value(std::move(result));
    }
    ~Request() { answer(std::optional<std::filesystem::path>()); }
};

FolderPickerDialog::~FolderPickerDialog() {
    // Nothing may call back into a picker that is gone.
    for (auto& request : open_) {
        if (request->dialog) g_signal_handlers_disconnect_by_data(request->dialog.get(), request.get());
    }
}

PickResult FolderPickerDialog::pick_folder(const std::string& title) {
    // Waiting here on the window thread would stop the very loop that has
    // to show the picker.
    if (g_main_context_is_owner(g_main_context_default()))
        return Error("The folder picker cannot be opened from the window thread.");
    auto request = std::make_shared<Request>();
    request->owner = this;
    request->title = title;
    auto answer = request->promise.get_future();
    if (auto queue = queue_.lock()) {
        queue->post([request]() mutable {
            request->owner->show(request);
            request.reset();
        });
    }
    request.reset();
    return answer.get();
}

void FolderPickerDialog::show(const std::shared_ptr<Request>& request) {
    if (closed_) return;  // answered "cancelled" when the request goes
    GtkWindow* parent = window_.alive() ? window_.window() : nullptr;
    request->dialog = GObjectRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
        request->title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(request->dialog.get());
    gtk_native_dialog_set_modal(dialog, TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(&FolderPickerDialog::on_response), request.get());
    open_.push_back(request);
    gtk_native_dialog_show(dialog);
}

void FolderPickerDialog::on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<Request*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (folder.get()) request->answer(std::optional<std::filesystem::path>(folder.get()));
        else request->answer(Error("The chosen folder is not on a local file system."));
    } else {
        request->answer(std::optional<std::filesystem::path>());
    }
    g_signal_handlers_disconnect_by_data(dialog, data);
    request->owner->forget(request);
}

void FolderPickerDialog::forget(Request* request) {
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->get() == request) {
            // Released after the signal handler returns: GTK still uses the
            // dialog while it emits.
            auto keep = std::move(*it);
            open_.erase(it);
            g_idle_add_full(
                G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
                new std::shared_ptr<Request>(std::move(keep)),
                [](gpointer held) { delete static_cast<std::shared_ptr<Request>*>(held); });
            return;
        }
    }
}

void FolderPickerDialog::close() {
    closed_ = true;
    auto open = std::move(open_);
    open_.clear();
    for (auto& request : open) {
        request->answer(std::optional<std::filesystem::path>());
        g_signal_handlers_disconnect_by_data(request->dialog.get(), request.get());
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(request->dialog.get()));
    }
}

}  // namespace vorlen::shell
