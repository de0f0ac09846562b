/*
 * Checks that GObjectRef and GCharPtr behave as ordinary owners on the window thread. In debug
 * builds, adopting, copying, reading or dropping a non-empty one on another thread aborts with a
 * message naming the type, while empty ones may be used on any thread.
 */
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shell/gobject_ref.h"

namespace vorlen::shell {
namespace {

// Runs `work` on a thread of its own and waits for it.
void on_worker(const std::function<void()>& work) { std::thread(work).join(); }

TEST(WindowThreadCheck, ReferencesLiveFreelyOnTheWindowThread) {
    ASSERT_TRUE(on_window_thread());
    auto object = GObjectRef<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    auto copy = object;
    EXPECT_EQ(copy.get(), object.get());
    // Copying adds a reference, so two holders give ref_count 2, and resetting the copy brings it
    // back to 1.
    EXPECT_EQ(G_OBJECT(object.get())->ref_count, 2u);
    copy.reset();
    EXPECT_EQ(G_OBJECT(object.get())->ref_count, 1u);
    GCharPtr text(g_strdup("kept"));
    EXPECT_STREQ(text.get(), "kept");

    bool worker_is_window_thread = true;
    on_worker([&] { worker_is_window_thread = on_window_thread(); });
    EXPECT_FALSE(worker_is_window_thread);
}

#ifndef NDEBUG
// Each way a reference can reach another thread: the check names the
// reference, and the process stops there rather than finalizing an object
// beside the window thread.
TEST(WindowThreadCheckDeathTest, AReferenceTakenDroppedOrReadOffTheWindowThreadAborts) {
    // The threadsafe style re-executes the test binary for each death check, which matters because
    // every misuse starts a worker thread inside the dying statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::function<void()> misuse;
        const char* message;
    } cases[] = {
        {"dropped",
         [] {
             auto object = GObjectRef<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
             // The moved reference is destroyed with the worker's lambda, so its release happens
             // off the window thread.
             on_worker([moved = std::move(object)] {});
         },
         "GObjectRef<GObject> taken, dropped or used off the window thread"},
        {"shared",
         [] {
             auto object = GObjectRef<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
             // Only the copy is made on the worker; the original is still held by the window
             // thread.
             on_worker([&] { auto copy = object; });
         },
         "GObjectRef<GObject> taken"},
        {"read",
         [] {
             auto object = GObjectRef<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
             on_worker([&] { (void)object.get(); });
         },
         "GObjectRef<GObject> taken"},
        {"adopted",
         [] { on_worker([] { (void)GObjectRef<GObject>::adopt(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))); }); },
         "GObjectRef<GObject> taken"},
        {"text freed", [] { on_worker([] { GCharPtr text(g_strdup("x")); }); }, "GCharPtr taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT_DEATH matches the message as a regular expression anywhere in the output, so the
        // shorter texts in the later cases are enough.
        EXPECT_DEATH(c.misuse(), c.message);
    }
}

// Empty holders are built and destroyed on a worker without aborting, so the check fires only when
// something is held.
TEST(WindowThreadCheckDeathTest, AnEmptyReferenceMayGoAnywhere) {
    on_worker([] {
        GObjectRef<GObject> empty;
        GCharPtr none;
        EXPECT_FALSE(empty);
    });
}
#endif

}  // namespace
}  // namespace vorlen::shell
