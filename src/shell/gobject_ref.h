#pragma once

// Owning references to GObjects and other GLib-counted values, released on
// every path. Each belongs to the window thread: debug builds abort when one
// is taken, dropped or read anywhere else.

#include <memory>
#include <string>
#include <utility>

#include <glib-object.h>

#include "shell/window_thread.h"

namespace vorlen::shell {

template <typename T>
class GObjectRef {
public:
    GObjectRef() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static GObjectRef adopt(T* object) {
        check(object);
        return GObjectRef(object);
    }
    // Takes a new reference of its own.
    static GObjectRef share(T* object) {
        check(object);
        if (object) g_object_ref(object);
        return GObjectRef(object);
    }

    GObjectRef(const GObjectRef& other) : object_(other.object_) {
        check(object_);
        if (object_) g_object_ref(object_);
    }
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectRef() {
        check(object_);
        if (object_) g_object_unref(object_);
    }

    T* get() const {
        check(object_);
        return object_;
    }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() { GObjectRef().swap_with(*this); }

private:
    explicit GObjectRef(T* object) : object_(object) {}
    static void check([[maybe_unused]] T* object) {
#ifndef NDEBUG
        if (!object || on_window_thread()) return;
        const std::string what = std::string("GObjectRef<") + G_OBJECT_TYPE_NAME(static_cast<gpointer>(object)) + ">";
        report_off_window_thread(what.c_str());
#endif
    }
    void swap_with(GObjectRef& other) noexcept { std::swap(object_, other.object_); }

    T* object_ = nullptr;
};

// A g_free'd string or buffer.
class GCharPtr {
public:
    explicit GCharPtr(char* text = nullptr) : text_(text) {
        if (text_) require_window_thread("GCharPtr");
    }
    GCharPtr(const GCharPtr&) = delete;
    GCharPtr& operator=(const GCharPtr&) = delete;
    ~GCharPtr() {
        if (text_) require_window_thread("GCharPtr");
        g_free(text_);
    }
    const char* get() const { return text_; }

private:
    char* text_;
};

// A GError the callee may fill in.
class GErrorPtr {
public:
    GErrorPtr() = default;
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    ~GErrorPtr() {
        if (!error_) return;
        require_window_thread("GErrorPtr");
        g_error_free(error_);
    }
    GError** out() { return &error_; }
    explicit operator bool() const { return error_ != nullptr; }
    const char* message() const { return error_ ? error_->message : ""; }

private:
    GError* error_ = nullptr;
};

// Any other counted or allocated value with a free function of its own
// (GBytes, GSource, a cairo surface): GLibPtr<GBytes, g_bytes_unref>.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* value) const {
        Free(value);
    }
};
template <typename T, auto Free>
using GLibPtr = std::unique_ptr<T, FreeWith<Free>>;

// A list that holds a reference to each of its objects.
struct FreeObjectList {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using GObjectList = std::unique_ptr<GList, FreeObjectList>;

}  // namespace vorlen::shell
