#include <chrono>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "launcher/commands.h"
#include "launcher/operation.h"
#include "support/recording_event_sink.h"
#include "support/temp_dir.h"

namespace vorlen {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

class CancellingPicker final : public FolderPicker {
public:
    Expected<std::optional<std::filesystem::path>> pick_folder(const std::string& title,
                                                               const std::filesystem::path&) override {
        std::lock_guard lock(mutex);
        titles.push_back(title);
        return std::optional<std::filesystem::path>();
    }
    std::mutex mutex;
    std::vector<std::string> titles;
};

class PickerApp final : public AppHandle {
public:
    void request_exit(int) override {}
    EventSink& events() override { return sink; }
    FolderPicker* folder_picker() override { return &picker; }
    testing::RecordingEventSink sink;
    CancellingPicker picker;
};

TEST(ChangeInstallFolderCommand, ReadsItsTitleTakesTheOperationAndAnswersACancelWithNull) {
    testing::TempDir dir;
    const auto root = dir / "library";
    std::filesystem::create_directories(root);
    LauncherConfig config{"maravelvorlen", "stable", "https://127.0.0.1:1/game/", std::string(64, 'a'), {}, {}};
    auto context = create_engine(root, config, "linux-x86_64");
    ASSERT_TRUE(context.ok());
    auto managed = std::make_shared<const ManagedState>(
        ManagedState{{}, std::nullopt, make_app_state(std::move(*context), dir.path()), std::nullopt});
    auto app = std::make_shared<PickerApp>();
    BlockingPool pool(2);
    CommandServices services;
    services.app = app;
    services.pool = &pool;
    services.managed = managed;

    const auto call = [&](json args) {
        auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
        auto future = promise->get_future();
        Reply reply([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); });
        EXPECT_TRUE(dispatch_command(CommandCall{"change_install_folder", std::move(args), reply}, services));
        EXPECT_EQ(future.wait_for(120s), std::future_status::ready);
        return future.get();
    };

    EXPECT_EQ(call(json::object()), std::make_pair(false, missing_argument_text("change_install_folder", "title")));
    EXPECT_EQ(call(json{{"title", 3}}).second,
              invalid_argument_text("change_install_folder", "title", "invalid type: number, expected a string"));
    {
        auto other = begin_operation(managed->app);
        ASSERT_TRUE(other.ok());
        EXPECT_EQ(call(json{{"title", "Pick"}}), std::make_pair(false, std::string(kAnotherOperation)));
    }
    EXPECT_TRUE(app->picker.titles.empty()) << "the picker opened before the guards passed";

    EXPECT_EQ(call(json{{"title", "Pick a folder"}}), std::make_pair(true, std::string("null")));
    EXPECT_EQ(app->picker.titles, std::vector<std::string>{"Pick a folder"});
    EXPECT_FALSE(managed->app.operation->load());
    EXPECT_FALSE(std::filesystem::exists(root / "launcher.log"));
}

}  // namespace
}  // namespace vorlen
