// The message and input dialogs on the device's alert stand-in, driven the way the player
// would: typing into the field, pressing the buttons; the Lua side records what it gets.
#include "GameTestSupport.h"

#include "game/Interface/CCrossPlatform.h"
#include "game/Interface/DeviceViewTree.h"
#include "game/Interface/InputDlg.h"
#include "game/Interface/InputViewController.h"
#include "game/Interface/MsgViewController.h"
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"
#include "services/DeviceStandIns.h"

namespace game::test {
namespace {

using Bridge = lyra::LuaObjcBridge;

// Alerts and views are kept outside the fixture, so they are cleared on both sides of a test. The
// Lua function got() is the usual receiver of a confirmed text and records it with a prefix.
class NativeDialogsTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        device_services::ClearAlerts();
        device_view_tree::reset();
        runLua("function got(text) record('got:' .. text) end");
    }
    void TearDown() override
    {
        device_services::ClearAlerts();
        device_view_tree::reset();
        // The methods registered under this class hold a reference to a test's local vector, so
        // they must not outlive the test.
        Bridge::unregisterClass("Probe");
    }
    // Writes the system version into the device's settings file. The input dialog takes a
    // different form for old and new versions, so tests call this before opening one.
    void setVersion(const std::string& version)
    {
        lyra::test::makeDirs(dirs.writable + "/device");
        lyra::test::writeFile(dirs.writable + "/device/device.conf", "system_version = " + version + "\n");
    }
    // The newest alert is the last in the list. Null means that no alert is open, which tests also
    // use to check that a button closed the dialog.
    static std::shared_ptr<device_services::Alert> top()
    {
        auto alerts = device_services::Alerts();
        return alerts.empty() ? nullptr : alerts.back();
    }
};

// In these rows a whole multi-byte character weighs one less than its UTF-8 bytes: 2 bytes weigh
// 1, 3 weigh 2, 4 weigh 3. A byte that belongs to no whole character weighs 2, so "a" with two
// such bytes gives 1 + 2 + 2 = 5.
TEST_F(NativeDialogsTest, WeightedLengthCountsChineseDouble)
{
    struct Case
    {
        const char* text;
        int weight;
    } cases[] = {
        {"", 0},          {"abc123", 6},     {"汉字", 4},        {"a汉", 3},
        {"😀", 3},        {"\xff", 2},       {"a\xe6\xb1", 5},   {"é", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InputDlg::GetNSStringBytesCount(c.text), c.weight) << c.text;
    }
}

// Location and length count bytes, while the limit counts weight. Four Chinese characters end at
// byte 12 and weigh 8, so one more makes 10 and passes; with five the sum would be 12. Replacing
// one of ten letters by a Chinese character gives 10 - 1 + 2 = 11 and is refused.
TEST_F(NativeDialogsTest, EditsWithinTheLimitPassAndDeletionsAlways)
{
    struct Case
    {
        const char* text;
        size_t location, length;
        const char* replacement;
        int limit;
        bool accepted;
    } cases[] = {
        {"汉汉汉汉", 12, 0, "汉", 10, true},
        {"汉汉汉汉汉", 15, 0, "汉", 10, false},
        {"aaaaaaaaa", 9, 0, "a", 10, true},
        {"aaaaaaaaaa", 10, 0, "b", 10, false},
        // Inside the text an insertion no longer slips past the limit.
        {"aaaaaaaaaa", 0, 0, "b", 10, false},
        {"aaaaaaaaaa", 3, 1, "b", 10, true},
        {"aaaaaaaaaa", 3, 1, "汉", 10, false},
        // Deleting, even over the limit, always passes.
        {"aaaaaaaaaaaa", 0, 5, "", 10, true},
        {"汉汉", 3, 3, "", 2, true},
        // A range outside the text.
        {"ab", 3, 0, "c", 10, false},
        {"ab", 1, 5, "c", 10, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InputDlg::AcceptsEdit(c.text, c.location, c.length, c.replacement, c.limit), c.accepted)
            << c.text << " @" << c.location << "+" << c.length << " " << c.replacement;
    }
}

TEST_F(NativeDialogsTest, InputDialogFillsToItsLimitAndConfirmsToLua)
{
    // The two versions cover both forms of the dialog: the newer one uses the alert's own text
    // field, the older one puts a field into an accessory view. The editing rules below must hold
    // for both.
    for (const char* version : {"7.1.2", "4.3"}) {
        SCOPED_TRACE(version);
        setVersion(version);
        // Empties what the recorder has gathered, so the check at the end of the round sees this
        // version's callback alone.
        runLua("calls = {}");
        CCrossPlatform::OpenInputDialog(0, 10, "got", "起名");
        auto alert = top();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "起名");
        EXPECT_EQ(alert->buttons, (std::vector<std::string>{"取消", "确定"}));
        const bool systemField = std::string(version) == "7.1.2";
        EXPECT_EQ(alert->message, systemField ? "" : "\n\n");
        EXPECT_EQ(bool(alert->textField), systemField);
        EXPECT_EQ(bool(alert->accessory), !systemField);
        if (!systemField) {
            EXPECT_EQ(alert->accessory->frame.size.width, 260);
            EXPECT_EQ(alert->accessory->frame.origin.y, 35);
            EXPECT_EQ(alert->accessory->subviews().size(), 1u);
        }
        // The placeholder is made from the limit: 10 / 2 = 5 Chinese characters or 10 letters. The
        // steps below also use it to find the field.
        auto field = device_view_tree::find("textfield", "5个汉字或10个字母和数字");
        ASSERT_TRUE(field);
        EXPECT_TRUE(field->clearButtonWhileEditing);
        EXPECT_FALSE(field->autocapitalization);

        // Five Chinese characters fill it; a sixth is refused, and so is a letter.
        EXPECT_TRUE(device_view_tree::typeText(field->placeholder, "汉字汉字汉"));
        EXPECT_FALSE(device_view_tree::typeText(field->placeholder, "字"));
        EXPECT_FALSE(device_view_tree::typeText(field->placeholder, "a"));
        EXPECT_EQ(field->text, "汉字汉字汉");
        EXPECT_FALSE(device_view_tree::editField(*field, 0, 0, "b"));
        EXPECT_FALSE(device_view_tree::editField(*field, 1, 0, "b")) << "inside a character";
        // Bytes 12 to 14 are the fifth character, so the weight falls from 10 to 8. The two loose
        // bytes tried next would weigh 4 and make 12; "ab" brings it to exactly 10, and "c" no
        // longer fits.
        EXPECT_TRUE(device_view_tree::editField(*field, 12, 3, ""));
        EXPECT_FALSE(device_view_tree::typeText(field->placeholder, "\xe6\xb1"));
        EXPECT_TRUE(device_view_tree::typeText(field->placeholder, "ab"));
        EXPECT_FALSE(device_view_tree::typeText(field->placeholder, "c"));
        EXPECT_TRUE(device_view_tree::tapButton("确定"));
        EXPECT_EQ(recorded(), "got:汉字汉字ab");
        EXPECT_FALSE(top());
    }
}

TEST_F(NativeDialogsTest, TypingALongLineReadsEachCharacterOnce)
{
    // Each typed character is weighed by the bytes around it, not by the whole text again:
    // the rule's work grows with the line, whatever its length.
    setVersion("7.1.2");
    // The limit is 2000 letters at weight 1 plus 500 Chinese characters at weight 2.
    constexpr int kLimit = 3000;
    CCrossPlatform::OpenInputDialog(0, kLimit, "got", "long");
    std::shared_ptr<DeviceView> field = device_view_tree::focusedField();
    ASSERT_TRUE(field);
    std::string typed(2000, 'a');
    for (int i = 0; i < 1000; ++i) {
        typed += "汉";
    }
    // The counter keeps running from one call to the next, so the work of this typing is the
    // difference between two readings.
    const unsigned long long before = InputDlg::BytesMeasured();
    EXPECT_TRUE(device_view_tree::insertText(typed));
    // 2000 letters and 500 Chinese characters fill the limit; the rest is refused.
    std::string expected(2000, 'a');
    for (int i = 0; i < 500; ++i) {
        expected += "汉";
    }
    EXPECT_EQ(expected.size(), field->text.size());
    // Compared as a plain condition so that a failure does not print both texts of 3,500 bytes.
    EXPECT_TRUE(expected == field->text);
    EXPECT_EQ(kLimit, InputDlg::GetNSStringBytesCount(field->text));
    const unsigned long long work = InputDlg::BytesMeasured() - before;
    // The 5,000 typed bytes allow 80,000 bytes of reading. Weighing the whole text again for each
    // character would take about 2,000,000 for the letters alone.
    EXPECT_LE(work, 16 * typed.size()) << "bytes read to weigh " << typed.size() << " typed bytes";

    // Still exact at the limit after a deletion, and for a text set from outside the editing.
    constexpr int kBackspace = 259;
    // The backspace takes away one Chinese character and leaves 2998. Of "a汉a" the first letter
    // makes 2999, the character would make 3001 and is skipped, and the last letter fills 3000.
    EXPECT_TRUE(device_view_tree::key(kBackspace, 1, 0));
    EXPECT_TRUE(device_view_tree::insertText("a汉a"));
    const std::string full = expected.substr(0, expected.size() - 3) + "aa";
    EXPECT_TRUE(full == field->text);
    EXPECT_TRUE(device_view_tree::insertText("a"));
    EXPECT_TRUE(full == field->text);
    // The text is replaced behind the editing code, so a weight remembered from earlier typing
    // would be wrong here. From 2999 the Chinese character does not fit, "c" does, and "d" comes
    // too late.
    field->text = std::string(kLimit - 1, 'b');
    field->selection = text_caret::Caret{field->text.size(), field->text.size()};
    EXPECT_TRUE(device_view_tree::insertText("汉cd"));
    EXPECT_EQ(std::string(kLimit - 1, 'b') + "c", field->text);
    EXPECT_TRUE(device_view_tree::tapButton("确定"));
    EXPECT_EQ(recorded(), "got:" + std::string(kLimit - 1, 'b') + "c");
}

// An odd limit is halved downwards, so 7 gives 3 Chinese characters. A null title shows as an
// empty one, and cancelling drops the typed text without calling Lua.
TEST_F(NativeDialogsTest, InputDialogPlaceholderCancelAndNullTitle)
{
    setVersion("6.0");
    CCrossPlatform::OpenInputDialog(0, 7, "got", nullptr);
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->title, "");
    EXPECT_TRUE(device_view_tree::find("textfield", "3个汉字或7个字母和数字"));
    EXPECT_TRUE(device_view_tree::typeText("3个汉字或7个字母和数字", "abc"));
    EXPECT_TRUE(device_view_tree::tapButton("取消"));
    EXPECT_EQ(recorded(), "");
    // No function named: confirming calls nothing.
    CCrossPlatform::OpenInputDialog(0, 7, nullptr, "t");
    EXPECT_TRUE(device_view_tree::tapButton("确定"));
    EXPECT_EQ(recorded(), "");
}

TEST_F(NativeDialogsTest, LuaCallbackMayOpenTheNextInputDialog)
{
    setVersion("7.0");
    runLua("function again(text) record('again:' .. text); "
           "CCrossPlatform_open(text) end");
    // The script looks this global up when it runs, so registering it after the script was loaded
    // is early enough. The lambda captures nothing because Lua takes a plain function pointer.
    lua_register(luaState(), "CCrossPlatform_open", [](lua_State* L) {
        CCrossPlatform::OpenInputDialog(0, 4, "got", lua_tostring(L, 1));
        return 0;
    });
    CCrossPlatform::OpenInputDialog(0, 10, "again", "first");
    InputViewController* first = InputViewController::GetInputViewController();
    EXPECT_TRUE(device_view_tree::typeText("5个汉字或10个字母和数字", "xy"));
    EXPECT_TRUE(device_view_tree::tapButton("确定"));
    // The old pointer is compared and not followed, since its dialog has closed by now. The
    // callback ran inside that dialog's button, and the controller it opened must not be cleared
    // when the button's handling ends.
    EXPECT_NE(InputViewController::GetInputViewController(), first);
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->title, "xy");
    EXPECT_TRUE(device_view_tree::typeText("2个汉字或4个字母和数字", "汉"));
    EXPECT_TRUE(device_view_tree::tapButton("确定"));
    EXPECT_EQ(recorded(), "again:xy,got:汉");
}

// The class and method to call belong to the newest message, not to the alert whose button is
// pressed: after two messages, both buttons reach "second::".
TEST_F(NativeDialogsTest, MessageButtonCallsTheNewestClassMethod)
{
    std::vector<std::string> calls;
    for (const char* method : {"first::", "second::"}) {
        // The method name is captured by value because the loop variable changes; the vector is
        // captured by reference so that the test sees the calls.
        Bridge::registerClassMethod("Probe", method, Bridge::ArgumentKind::TwoTexts,
                                    [&calls, method](const Bridge::Arguments& arguments) {
                                        calls.push_back(std::string(method) + arguments.first + arguments.second);
                                        return Bridge::Result{};
                                    });
    }
    MsgViewController::CreateMsgDlg("请输入用户名", "Probe", "first::");
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->title, "提示");
    EXPECT_EQ(top()->message, "请输入用户名");
    EXPECT_EQ(top()->buttons, std::vector<std::string>{"确定"});
    MsgViewController::CreateMsgDlg("two", "Probe", "second::");
    EXPECT_TRUE(device_view_tree::tapButton("确定"));
    EXPECT_TRUE(device_view_tree::tapButton("确定"));
    EXPECT_EQ(calls, (std::vector<std::string>{"second::", "second::"}));
    // An unknown class or method is logged, not a crash.
    MsgViewController::CreateMsgDlg("three", "Nobody", "first::");
    EXPECT_TRUE(device_view_tree::tapButton("确定"));
    // A method that reopens the message from inside its own callback.
    Bridge::registerClassMethod("Probe", "again::", Bridge::ArgumentKind::TwoTexts,
                                [&calls](const Bridge::Arguments&) {
                                    calls.push_back("again");
                                    MsgViewController::CreateMsgDlg("again", "Probe", "first::");
                                    return Bridge::Result{};
                                });
    MsgViewController::CreateMsgDlg("four", "Probe", "again::");
    EXPECT_TRUE(device_view_tree::tapButton("确定"));
    EXPECT_TRUE(device_view_tree::tapButton("确定"));
    EXPECT_EQ(calls.back(), "first::");
    // Two calls of "second::", one "again" and one "first::" make four, so the message for the
    // unknown class added none.
    EXPECT_EQ(calls.size(), 4u);
}

} // namespace
} // namespace game::test
