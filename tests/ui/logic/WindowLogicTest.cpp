// What the window decides, against a recording face and the scripted switch: the same tests for
// the Qt window on Linux and the Win32 window on Windows (run under wine).
#include "WindowLogic.h"
#include "FormatSettings.h"
#include "RecordingView.h"
#include "ScriptedSwitch.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

namespace qdl::test {
namespace {

using ui::Box;
using ui::WindowLogic;

std::string Outlets(const char* p60, const char* p61, const char* p62, const char* p63) {
    return std::string("<html>P60=") + p60 + ",P61=" + p61 + ",P62=" + p62 + ",P63=" + p63 + "</html>";
}

// The request target of a recorded request: what follows "GET " on its first line.
std::string TargetOf(const std::string& request) {
    const auto start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
}

const std::string Title = "Quadrel 4816|";

class WindowLogicTest : public testing::Test {
protected:
    WindowLogicTest() : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder.Path());
        // Dates in the tests are written day first or year first, whatever this machine's locale says.
        ProcessFormatSettings().Order = DateOrder::DayMonthYear;
    }
    ~WindowLogicTest() override {
        window.reset();
        std::filesystem::current_path(saved_);
    }

    WindowLogic& Open() {
        window = std::make_unique<WindowLogic>(view, "QDL4816");
        window->FormCreate();
        return *window;
    }
    void Close() {
        window->FormDestroy();
        window.reset();
    }
    void WriteSettings(int port, const std::string& password = "40617253") {
        WriteBytes(folder.File("QDL4816.ini"), "[QDL4816]\r\nIPV4=127.0.0.1\r\nPort=" + std::to_string(port) +
                                                   "\r\nUserName=admin\r\nPass=" + password + "\r\n\r\n");
    }
    std::string Settings() const { return ReadBytes(folder.File("QDL4816.ini")); }
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const auto& request : device.Requests())
            targets.push_back(TargetOf(request));
        return targets;
    }
    void Shows(const std::string& states) const {
        for (int outlet = 1; outlet <= 4; ++outlet)
            EXPECT_EQ(view.OutletOn(outlet), states[static_cast<std::size_t>(outlet - 1)] == '1') << outlet;
    }

    TempFolder folder;
    ScriptedSwitch device;
    RecordingView view;
    std::unique_ptr<WindowLogic> window;

private:
    std::filesystem::path saved_;
};

TEST_F(WindowLogicTest, StartsWithTheDefaultsAndWritesThemWithoutASettingsFile) {
    Open();
    EXPECT_EQ(Settings(),
              "[QDL4816]\r\nIPV4=192.168.10.100\r\nPort=80\r\nUserName=admin\r\nPass=40617253\r\n\r\n");
    EXPECT_EQ(view.Status, WindowLogic::CreditLine());
    Shows("0000");
    EXPECT_FALSE(view.DeviceShown);
    EXPECT_EQ(device.Connections(), 0u);
    EXPECT_TRUE(view.Failures.empty());
}

TEST_F(WindowLogicTest, StartsWithTheSettingsFileValuesAndSendsThemWithoutCuttingThem) {
    WriteSettings(device.Port(), "longer-than-eight");
    Open();
    EXPECT_EQ(view.Boxes[Box::Edit1], "127.0.0.1");
    EXPECT_EQ(view.Boxes[Box::Edit4], "longer-than-eight");
    device.ReplyBody(Outlets("0", "0", "0", "0"));
    window->SpeedButton6Click();
    EXPECT_NE(device.Requests().at(0).find("Authorization: Basic YWRtaW46bG9uZ2VyLXRoYW4tZWlnaHQ=\r\n"),
              std::string::npos);
}

// Saved by Notepad as "Unicode": shown as the text it is, and written back byte for byte.
TEST_F(WindowLogicTest, AUtf16SettingsFileIsShownAndWrittenBackAsItWas) {
    std::string bytes = "\xFF\xFE";
    for (char c :
         std::string("[QDL4816]\r\nIPV4=127.0.0.1\r\nPort=80\r\nUserName=\x01\x02\r\nPass=pw\r\n\r\n"))
        bytes += c == '\x01'   ? std::string("\x71\x5C", 2)
                 : c == '\x02' ? std::string("\x30\x75", 2)
                               : std::string{c, '\0'};
    WriteBytes(folder.File("QDL4816.ini"), bytes);
    Open();
    EXPECT_EQ(view.Boxes[Box::Edit3], "山田");
    EXPECT_TRUE(view.Failures.empty());
    Close();
    EXPECT_EQ(Settings(), bytes);
}

// A file that is there but cannot be read: the box says so, and the window never writes it.
TEST_F(WindowLogicTest, ASettingsFileThatCannotBeReadIsKeptAsItIs) {
    const std::string bytes("\xFE\xFF\0[\0Q", 6);
    WriteBytes(folder.File("QDL4816.ini"), bytes);
    Open();
    ASSERT_EQ(view.Failures.size(), 1u);
    EXPECT_NE(view.Failures[0].find("it is UTF-16 big-endian text"), std::string::npos) << view.Failures[0];
    EXPECT_NE(view.Failures[0].find("The file is kept as it is: this window will not write it."),
              std::string::npos)
        << view.Failures[0];
    EXPECT_EQ(view.Boxes[Box::Edit1], "192.168.10.100") << "the defaults serve this run";
    Close();
    EXPECT_EQ(Settings(), bytes);
    EXPECT_EQ(view.Failures.size(), 1u);
}

// Two windows in one folder closing at the same moment: the file holds one window's record,
// never the address of one with the password of the other, and the window whose save came second
// tells its user that it replaces the other's, every round.
TEST_F(WindowLogicTest, TwoWindowsClosingTogetherLeaveOneWindowsRecordAndTheSecondSaysSo) {
    const std::string first = "[QDL4816]\r\nIPV4=127.0.0.1\r\nPort=81\r\nUserName=one\r\nPass=first\r\n\r\n";
    const std::string second =
        "[QDL4816]\r\nIPV4=127.0.0.2\r\nPort=82\r\nUserName=two\r\nPass=second\r\n\r\n";
    for (int round = 0; round < 20; ++round) {
        RecordingView views[2];
        std::unique_ptr<WindowLogic> windows[2];
        for (int i = 0; i < 2; ++i) {
            windows[i] = std::make_unique<WindowLogic>(views[i], "QDL4816");
            windows[i]->FormCreate();
        }
        for (int i = 0; i < 2; ++i) {
            const std::string n = std::to_string(i + 1);
            views[i].Boxes = {{Box::Edit1, "127.0.0." + n},
                              {Box::Edit2, "8" + n},
                              {Box::Edit3, i == 0 ? "one" : "two"},
                              {Box::Edit4, i == 0 ? "first" : "second"}};
        }
        std::thread other([&] { windows[1]->FormDestroy(); });
        windows[0]->FormDestroy();
        other.join();
        const std::string settings = Settings();
        ASSERT_TRUE(settings == first || settings == second) << settings;
        const int told = settings == first ? 0 : 1; // the second to save wrote last
        ASSERT_EQ(views[told].Failures.size(), 1u) << "round " << round;
        EXPECT_NE(views[told].Failures[0].find("was saved by another window"), std::string::npos)
            << views[told].Failures[0];
        EXPECT_NE(views[told].Failures[0].find("the other window's values in it are replaced"),
                  std::string::npos);
        EXPECT_TRUE(views[1 - told].Failures.empty())
            << "round " << round << ": " << views[1 - told].Failures[0];
    }
}

// A value nobody changed is written back as the file held it, whatever its bytes (here bytes that
// are no UTF-8, as a file saved in another code page holds them); an edited one is written in the
// file's own encoding, and every other line stays byte for byte.
TEST_F(WindowLogicTest, ValuesNobodyChangedAreWrittenBackByteForByte) {
    const auto utf16 = [](const std::string& ascii) {
        std::string bytes = "\xFF\xFE";
        for (char c : ascii)
            bytes += std::string{c, '\0'};
        return bytes;
    };
    const std::string record = "[QDL4816]\r\nIPV4=127.0.0.1\r\nPort=80\r\nUserName=admin\r\nPass=";
    const struct {
        const char* Name;
        std::string Bytes, Edited;
    } rows[] = {
        {"bytes that are no UTF-8", record + "\xe3\x83\x89\xe3\x83\r\n\r\n",
         "[QDL4816]\r\nIPV4=127.0.0.1\r\nPort=80\r\nUserName=operator\r\nPass=\xe3\x83\x89\xe3\x83\r\n\r\n"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + record + "\xe5\xb1\xb1\r\n\r\n",
         "\xEF\xBB\xBF[QDL4816]\r\nIPV4=127.0.0.1\r\nPort=80\r\nUserName=operator\r\nPass="
         "\xe5\xb1\xb1\r\n\r\n"},
        {"UTF-16", utf16(record + "x\r\n\r\n"),
         utf16("[QDL4816]\r\nIPV4=127.0.0.1\r\nPort=80\r\nUserName=operator\r\nPass=x\r\n\r\n")},
        {"a latin-1 byte", record + "caf\xe9\r\n\r\n",
         "[QDL4816]\r\nIPV4=127.0.0.1\r\nPort=80\r\nUserName=operator\r\nPass=caf\xe9\r\n\r\n"},
    };
    for (const auto& row : rows) {
        WriteBytes(folder.File("QDL4816.ini"), row.Bytes);
        Open();
        Close();
        EXPECT_EQ(Settings(), row.Bytes) << row.Name;
        Open();
        view.Boxes[Box::Edit3] = "operator";
        Close();
        EXPECT_EQ(Settings(), row.Edited) << row.Name;
        EXPECT_TRUE(view.Failures.empty()) << row.Name << ": " << view.Failures[0];
    }
}

// One window after the other: the second is told, naming the file, and its record stays.
TEST_F(WindowLogicTest, ASaveByAnotherWindowIsToldBeforeThisWindowReplacesIt) {
    WriteSettings(device.Port());
    RecordingView otherView;
    WindowLogic other(otherView, "QDL4816");
    other.FormCreate();
    Open();
    otherView.Boxes[Box::Edit1] = "10.0.0.2";
    other.FormDestroy();
    EXPECT_TRUE(otherView.Failures.empty());
    view.Boxes[Box::Edit1] = "10.0.0.1";
    Close();
    ASSERT_EQ(view.Failures.size(), 1u);
    EXPECT_NE(view.Failures[0].find(std::filesystem::absolute(folder.File("QDL4816.ini")).string()),
              std::string::npos)
        << view.Failures[0];
    EXPECT_NE(Settings().find("IPV4=10.0.0.1\r\n"), std::string::npos) << Settings();

    // Another window's save of the very bytes the file held is a save all the same: that window's
    // user meant those values, and this window replaces them.
    RecordingView sameView;
    WindowLogic same(sameView, "QDL4816");
    same.FormCreate();
    Open();
    same.FormDestroy();
    view.Failures.clear();
    view.Boxes[Box::Edit1] = "10.0.0.3";
    Close();
    EXPECT_EQ(view.Failures.size(), 1u);
}

// Another window saved the very values this one writes: nothing is lost, and nothing is said.
// Two windows started on no file both hold the factory values.
TEST_F(WindowLogicTest, ASaveByAnotherWindowOfTheSameValuesIsNotTold) {
    for (const bool file : {true, false}) {
        if (file)
            WriteSettings(device.Port());
        else
            std::filesystem::remove(folder.File("QDL4816.ini"));
        RecordingView otherView;
        WindowLogic other(otherView, "QDL4816");
        other.FormCreate();
        Open();
        otherView.Boxes[Box::Edit1] = "10.0.0.4";
        view.Boxes[Box::Edit1] = "10.0.0.4";
        other.FormDestroy();
        Close();
        EXPECT_TRUE(otherView.Failures.empty()) << file << ": " << otherView.Failures[0];
        EXPECT_TRUE(view.Failures.empty()) << file << ": " << view.Failures[0];
        EXPECT_NE(Settings().find("IPV4=10.0.0.4\r\n"), std::string::npos) << Settings();
    }
}

TEST_F(WindowLogicTest, SavesTheBoxesAsTheyStandAtExitWithoutTransmit) {
    WriteSettings(device.Port());
    Open();
    view.Boxes = {
        {Box::Edit1, " 10.1.2.3 "}, {Box::Edit2, "abc"}, {Box::Edit3, "operator"}, {Box::Edit4, "s3cr=t"}};
    Close();
    EXPECT_EQ(Settings(),
              "[QDL4816]\r\nIPV4=10.1.2.3\r\nPort=abc\r\nUserName=operator\r\nPass=s3cr=t\r\n\r\n");
    EXPECT_EQ(device.Connections(), 0u);
}

TEST_F(WindowLogicTest, ASettingsFileThatCannotBeWrittenIsShownAndTheWindowStillWorks) {
    std::filesystem::create_directory(folder.File("QDL4816.ini"));
    Open();
    ASSERT_EQ(view.Failures.size(), 1u);
    EXPECT_NE(view.Failures[0].find(std::filesystem::absolute(folder.File("QDL4816.ini")).string()),
              std::string::npos)
        << view.Failures[0];
    EXPECT_EQ(view.Status, WindowLogic::CreditLine());
    view.Boxes[Box::Edit1] = "127.0.0.1";
    view.Boxes[Box::Edit2] = std::to_string(device.Port());
    device.ReplyBody(Outlets("1", "0", "0", "0"));
    window->SpeedButton1Click();
    Shows("1000");
    Close();
    EXPECT_EQ(view.Failures.size(), 2u) << "saving at exit fails the same way, and says so";
}

// The fields follow what the boxes show after a load that failed part-way.
TEST_F(WindowLogicTest, TheFieldsFollowTheBoxesWhenTheLoadFailsPartWay) {
    WriteBytes(folder.File("QDL4816.ini"), "[QDL4816]\r\nIPV4= 127.0.0.1 \r\nPort=8080\r\n");
    std::filesystem::permissions(folder.File("QDL4816.ini"), std::filesystem::perms::owner_read);
    Open();
    EXPECT_EQ(view.Failures.size(), 1u);
    EXPECT_EQ(window->DeviceHost(), "127.0.0.1");
    EXPECT_EQ(window->DevicePort(), 8080);
}

TEST_F(WindowLogicTest, TransmitTrimsTheAddressAndReadsTheOutlets) {
    Open();
    view.Boxes[Box::Edit1] = "  127.0.0.1 ";
    view.Boxes[Box::Edit2] = " " + std::to_string(device.Port());
    device.ReplyBody(Outlets("1", "0", "0", "1"));
    window->SpeedButton1Click();
    EXPECT_EQ(device.Requests(), std::vector<std::string>{ExpectedRequest(
                                     "/Set.cmd?CMD=GetPower", "127.0.0.1", "YWRtaW46NDA2MTcyNTM=")});
    Shows("1001");
    EXPECT_TRUE(view.DeviceShown);
}

TEST_F(WindowLogicTest, RefreshUsesTheOldFieldsUntilTransmit) {
    WriteSettings(device.Port());
    ScriptedSwitch other;
    Open();
    view.Boxes[Box::Edit2] = std::to_string(other.Port());
    device.ReplyBody(Outlets("0", "1", "0", "0"));
    window->SpeedButton6Click();
    EXPECT_EQ(other.Connections(), 0u);
    other.ReplyBody(Outlets("0", "0", "1", "0"));
    window->SpeedButton1Click();
    EXPECT_EQ(other.Connections(), 1u);
    Shows("0010");
}

struct RefreshCase {
    const char* Name;
    std::string Body;
    std::string Shown; // one character per outlet
    bool DeviceShown;
    friend void PrintTo(const RefreshCase& row, std::ostream* out) { *out << row.Name; }
};

class RefreshTest : public WindowLogicTest, public testing::WithParamInterface<RefreshCase> {};

// The window's own reading rule: only the exact value 1 shows ON, and a reply without items keeps
// the indicators.
TEST_P(RefreshTest, ShowsOnlyExactOnes) {
    WriteSettings(device.Port());
    Open();
    device.ReplyBody(Outlets("1", "0", "1", "0"));
    device.ReplyBody(GetParam().Body);
    window->SpeedButton6Click();
    window->SpeedButton6Click();
    Shows(GetParam().Shown);
    EXPECT_EQ(view.DeviceShown, GetParam().DeviceShown);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefreshTest,
    testing::Values(RefreshCase{"OddValues", "<html>P60=1,P61=1,P62=0,P63=on</html>", "1100", true},
                    RefreshCase{"OneNameOnly", "<html>P61=1</html>", "0100", true},
                    RefreshCase{"LowerCaseNames", "<html>p60=1,p63=1</html>", "1001", true},
                    RefreshCase{"NoItemsKeepsThem", "<html></html>", "1010", false}),
    [](const testing::TestParamInfo<RefreshCase>& info) { return info.param.Name; });

TEST_F(WindowLogicTest, TogglingSendsAllFourStatesAndTheReplyNeverSetsTheIndicators) {
    WriteSettings(device.Port());
    Open();
    device.ReplyBody(Outlets("1", "0", "0", "1"));
    window->SpeedButton6Click();
    device.ReplyBody(Outlets("1", "0", "1", "1"));
    window->PB1Click(3);
    EXPECT_EQ(Targets().back(), "/Set.cmd?CMD=SetPower+P60=1+P61=0+P62=1+P63=1");
    EXPECT_EQ(view.Status, "+P60=1+P61=0+P62=1+P63=1");
    EXPECT_TRUE(view.DeviceShown);
    device.ReplyBody(Outlets("1", "1", "1", "1"));
    window->PF1Click(1);
    EXPECT_EQ(Targets().back(), "/Set.cmd?CMD=SetPower+P60=0+P61=0+P62=1+P63=1");
    Shows("0011");
}

TEST_F(WindowLogicTest, AToggleWithoutItemsOrThatFailsShowsItsOwnTexts) {
    WriteSettings(device.Port());
    Open();
    device.ReplyBody(Outlets("0", "0", "0", "0"));
    window->SpeedButton6Click();
    device.ReplyBody("<html></html>");
    window->PB1Click(1);
    EXPECT_EQ(view.Status, "Error ... Please Check Quadrel");
    EXPECT_FALSE(view.DeviceShown);
    Shows("1000"); // the indicator shows what was asked for
    device.ReplyBody(Outlets("1", "0", "0", "0"));
    window->SpeedButton6Click();
    device.Reply("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
    window->PB1Click(4);
    EXPECT_EQ(view.Failures, std::vector<std::string>{Title + "Error...SetOutPut4816."});
    Shows("1001");
    EXPECT_TRUE(view.DeviceShown) << "left as the last refresh set it";
    EXPECT_EQ(view.Status, "Error ... Please Check Quadrel");
}

TEST_F(WindowLogicTest, AllOnAndAllOffShowWhatTheSwitchReallyDid) {
    WriteSettings(device.Port());
    Open();
    device.ReplyBody("<html></html>");             // the switch ignores SetPower
    device.ReplyBody(Outlets("0", "1", "0", "0")); // and reports its real states
    window->SpeedButton3Click();
    EXPECT_EQ(Targets(), (std::vector<std::string>{"/Set.cmd?CMD=SetPower+P60=1+P61=1+P62=1+P63=1",
                                                   "/Set.cmd?CMD=GetPower"}));
    Shows("0100");
    EXPECT_EQ(view.Status, "+P60=1+P61=1+P62=1+P63=1");
    device.ReplyBody(Outlets("0", "0", "0", "0"));
    device.ReplyBody("<html></html>");
    window->SpeedButton4Click();
    EXPECT_EQ(Targets()[2], "/Set.cmd?CMD=SetPower+P60=0+P61=0+P62=0+P63=0");
    EXPECT_EQ(view.Status, "Error ... Please Check Quadrel");
    Shows("0100"); // indicators stay when the refresh yields nothing
    EXPECT_FALSE(view.DeviceShown);
    device.Reply("HTTP/1.0 401 Unauthorized\r\n\r\n");
    window->SpeedButton4Click();
    EXPECT_EQ(view.Failures, std::vector<std::string>{Title + "HTTP/1.0 401 Unauthorized."});
    EXPECT_EQ(device.Connections(), 5u) << "the refresh does not run after a failure";
}

TEST_F(WindowLogicTest, ARefusedConnectionReachesTheFailureBox) {
    const int port = ClosedPort();
    WriteSettings(port);
    Open();
    window->SpeedButton6Click();
    EXPECT_EQ(view.Failures, std::vector<std::string>{Title + "Socket Error # 10061\nConnection refused."});
    window->PageControl1Change(1);
    EXPECT_EQ(view.Failures.size(), 2u) << "opening the schedule page refreshes first, and stops there";
}

TEST_F(WindowLogicTest, TheSchedulePageLoadsTheEightRows) {
    WriteSettings(device.Port());
    Open();
    device.ReplyBody(Outlets("0", "0", "0", "0"));
    device.ReplyBody("<html>2007-03-05,15:30:00-127-1</html>");
    device.ReplyBody("<html></html>");
    device.ReplyBody("<html>2026-12-24,06:00:09-031-0</html>");
    device.ReplyBody("<html>2026-01-02,23:59:59-003-2</html>");
    for (int i = 0; i < 4; ++i)
        device.ReplyBody("<html>2010-10-10,10:10:10-096-1</html>");
    view.Status = "before";
    window->PageControl1Change(1);
    EXPECT_TRUE(view.Failures.empty());
    EXPECT_EQ(Targets(), (std::vector<std::string>{
                             "/Set.cmd?CMD=GetPower", "/Set.cmd?CMD=GetSchedule+Power=1A",
                             "/Set.cmd?CMD=GetSchedule+Power=1B", "/Set.cmd?CMD=GetSchedule+Power=2A",
                             "/Set.cmd?CMD=GetSchedule+Power=2B", "/Set.cmd?CMD=GetSchedule+Power=3A",
                             "/Set.cmd?CMD=GetSchedule+Power=3B", "/Set.cmd?CMD=GetSchedule+Power=4A",
                             "/Set.cmd?CMD=GetSchedule+Power=4B"}));
    EXPECT_EQ(view.At(0).Day, (Date{2007, 3, 5}));
    EXPECT_EQ(view.At(0).At, (Time{15, 30, 0, 0}));
    EXPECT_EQ(view.At(0).Mode, 2);
    EXPECT_EQ(view.At(0).OnOff, 1);
    EXPECT_EQ(view.At(1).Day, (Date{2006, 11, 27})) << "an empty reply keeps the row";
    EXPECT_EQ(view.At(2).Mode, 3);
    EXPECT_EQ(view.At(3).Mode, 0) << "code 3 is no mode";
    EXPECT_EQ(view.At(3).OnOff, -1) << "digit 2 selects nothing";
    EXPECT_EQ(view.At(7).Mode, 4);
    EXPECT_EQ(view.Status, WindowLogic::CreditLine());
    window->PageControl1Change(0);
    EXPECT_EQ(device.Connections(), 9u) << "the outlet page reads nothing";
}

TEST_F(WindowLogicTest, TheSchedulePageStopsAtTheFirstRowThatFails) {
    WriteSettings(device.Port());
    Open();
    device.ReplyBody(Outlets("0", "0", "0", "0"));
    device.ReplyBody("<html>2007-03-05,15:30:00-127-1</html>");
    device.ReplyBody("<html>2008-04-06,bad-128-1</html>");
    device.ReplyBody("<html>2009-05-07,01:02:03-128-1</html>");
    window->PageControl1Change(1);
    EXPECT_EQ(view.Failures, std::vector<std::string>{Title + "'bad-128-' は時刻ではありません."});
    EXPECT_EQ(device.Connections(), 3u);
    EXPECT_EQ(view.At(1).Day, (Date{2008, 4, 6})) << "filled field by field";
    EXPECT_EQ(view.At(1).At, (Time{8, 5, 5, 0}));
    EXPECT_EQ(view.At(2).Day, (Date{2006, 11, 27}));
}

TEST_F(WindowLogicTest, ADateThePickerCannotShowFailsAndLeavesTheRow) {
    WriteSettings(device.Port());
    Open();
    device.ReplyBody(Outlets("0", "0", "0", "0"));
    device.ReplyBody("<html>2-1-0005,15:30:00-127-1</html>");
    window->PageControl1Change(1);
    EXPECT_EQ(view.Failures, std::vector<std::string>{Title + "カレンダーに日付時刻を設定できません。."});
    EXPECT_EQ(view.At(0).Day, (Date{2006, 11, 27}));
    EXPECT_EQ(view.At(0).At, (Time{8, 5, 5, 0}));
}

TEST_F(WindowLogicTest, SubmitSendsTheEightRowsAndChangesNothingOnTheWindow) {
    WriteSettings(device.Port());
    Open();
    view.At(0) = {Date{2007, 3, 5}, Time{15, 30, 0, 0}, 2, 1};
    view.At(7).OnOff = -1;
    view.At(7).Mode = 4;
    view.At(4).Mode = 3;
    view.At(5).Mode = 1;
    for (int i = 0; i < 8; ++i)
        device.ReplyBody(i == 2 ? "<html></html>" : "<html>ok</html>");
    window->SpeedButton5Click();
    const std::string plain = "+YY=2006+MM=11+DD=27+HH=08+MN=05+SS=05+PARAM=";
    EXPECT_EQ(Targets(),
              (std::vector<std::string>{
                  "/Set.cmd?CMD=SetSchedule+Power=1A+YY=2007+MM=03+DD=05+HH=15+MN=30+SS=00+PARAM=127+ONOFF=1",
                  "/Set.cmd?CMD=SetSchedule+Power=1B" + plain + "000+ONOFF=0",
                  "/Set.cmd?CMD=SetSchedule+Power=2A" + plain + "000+ONOFF=0",
                  "/Set.cmd?CMD=SetSchedule+Power=2B" + plain + "000+ONOFF=0",
                  "/Set.cmd?CMD=SetSchedule+Power=3A" + plain + "031+ONOFF=0",
                  "/Set.cmd?CMD=SetSchedule+Power=3B" + plain + "128+ONOFF=0",
                  "/Set.cmd?CMD=SetSchedule+Power=4A" + plain + "000+ONOFF=0",
                  "/Set.cmd?CMD=SetSchedule+Power=4B" + plain + "096+ONOFF=0",
              }));
    EXPECT_TRUE(view.Failures.empty());
    EXPECT_EQ(view.Status, WindowLogic::CreditLine());
}

TEST_F(WindowLogicTest, WebControlAndTheMenuOpenTheirPagesAndTellWhenThatFails) {
    Open();
    view.Boxes[Box::Edit1] = " 192.168.10.5 ";
    view.Boxes[Box::Edit2] = "abc";
    window->SpeedButton2Click();
    window->Tarnwell1Click();
    window->Corvanti1Click();
    EXPECT_EQ(view.OpenedPages,
              (std::vector<std::string>{"http:// 192.168.10.5 :abc", WindowLogic::TarnwellHomepage,
                                        WindowLogic::CorvantiHomepage}));
    EXPECT_TRUE(view.UrlErrors.empty());
    view.BrowserWorks = false;
    window->SpeedButton2Click();
    EXPECT_EQ(view.UrlErrors, std::vector<std::string>{"エラー|Error...http:// 192.168.10.5 :abc"});
    EXPECT_TRUE(view.Failures.empty());
    EXPECT_EQ(device.Connections(), 0u);
}

// A close asked for while the Schedule page loads stops it after the command in flight.
TEST_F(WindowLogicTest, AClosingWindowStopsLoadingTheScheduleAfterTheCommandInFlight) {
    WriteSettings(device.Port());
    Open();
    device.DefaultAnswer(
        {"HTTP/1.1 200 OK\r\nContent-Length: 38\r\n\r\n<html>2026-12-24,18:30:00-127-1</html>"});
    device.Reply("HTTP/1.1 200 OK\r\nContent-Length: 37\r\n\r\n" + Outlets("0", "0", "0", "0"));
    view.CloseAfterCommand = 3; // GetPower, then the first two entries
    view.Status.clear();
    window->PageControl1Change(1);
    EXPECT_EQ(view.Commands, 3);
    EXPECT_EQ(device.Connections(), 3u);
    EXPECT_EQ(view.Status, "") << "the load did not finish";
}

TEST_F(WindowLogicTest, ExitClosesTheWindow) {
    Open();
    window->CloseX1Click();
    EXPECT_TRUE(view.Closed);
}

TEST(MessageBoxTextTest, AFullStopFollowsWhatSortsAfterIt) {
    const std::pair<std::string, std::string> rows[] = {
        {"Read Timeout", "Read Timeout."},
        {"Error...SetOutPut4816", "Error...SetOutPut4816."},
        {"a:", "a:."},
        {"Connection refused.", "Connection refused."},
        {"x ", "x "},
        {"x,", "x,"},
        {"ありません", "ありません."},
        {"", ""},
        // never taller than the screen
        {std::string(16384, 'x'), std::string(1000, 'x') + "…"},
        {std::string(999, 'x') + "あ", std::string(999, 'x') + "…"},
        {std::string(30, '\n'), std::string(19, '\n') + "…"},
        {std::string(1000, 'x'), std::string(1000, 'x') + "."}};
    for (const auto& [message, shown] : rows)
        EXPECT_EQ(WindowLogic::MessageBoxText(message), shown) << message;
}

} // namespace
} // namespace qdl::test
