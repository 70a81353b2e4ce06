/*
 * Checks that os::NoDisplay treats display variables that are set but empty as naming no display.
 * The fixture saves the three variables before each test and restores them afterwards.
 */
#include "platform/os/Display.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <optional>

namespace {

const char* const kNames[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};

// The three variables as the test found them, put back afterwards.
class Display : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            if (qEnvironmentVariableIsSet(kNames[i])) {
                saved[i] = qgetenv(kNames[i]);
            }
        }
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) {
            // A variable that was unset before the test is unset again rather than left set to an
            // empty value.
            if (saved[i]) {
                qputenv(kNames[i], *saved[i]);
            } else {
                qunsetenv(kNames[i]);
            }
        }
    }

    std::optional<QByteArray> saved[3];
};

} // namespace

TEST_F(Display, AnEmptyVariableNamesNoDisplay) {
    for (const char* name : kNames) {
        qunsetenv(name);
    }
    for (const char* name : kNames) {
        // All three are set yet empty, so only giving DISPLAY a value below changes the answer.
        qputenv(name, "");
    }
    EXPECT_TRUE(os::NoDisplay());
    qputenv("DISPLAY", ":1");
    EXPECT_FALSE(os::NoDisplay());
}
