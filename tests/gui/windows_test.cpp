// The secondary windows and the port list: message box placement, report lines, the firmware
// overview, and the port box following ports that come and go.
#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "firmware/catalogue.hpp"
#include "gui/gui_test_support.hpp"
#include "gui/info_dialog.hpp"
#include "gui/message_window.hpp"
#include "gui/protocol_window.hpp"
#include "ui/window_rules.hpp"

namespace vantrel::gui_test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

// The fixture adds nothing to GuiTest; it gives these tests a suite name of their own. A test that
// needs internal sets it before open().
class Windows : public GuiTest {};

TEST_F(Windows, TheMessageBoxSitsInsideTheGivenRectangleAndHasOnlyOk) {
    open();
    // The numbers are left, top, width and height, so the rectangle spans x 100 to 560 and y 200
    // to 500. With a margin of 10 the box starts at 110, is 440 wide and ends at 490. No answer is
    // queued, so the answerer deals with the box in its default way and leaves one entry in seen.
    window->frmMessage()->showMsg("Line one\r\nline two", 100, 200, 460, 300);
    ASSERT_EQ(answerer->seen.size(), 1u);
    const SeenModal& box = answerer->seen[0];
    EXPECT_EQ(box.title, "Information");
    // The CR LF that went in must come back as a single line feed, with no stray carriage return
    // in the text.
    EXPECT_EQ(box.text, "Line one\nline two");
    EXPECT_EQ(box.buttons, QStringList{"OK"});
    EXPECT_EQ(box.frame.left(), 110);
    EXPECT_EQ(box.frame.width(), 440);
    // Top plus height is used because QRect::bottom() names the last row inside, one less than the
    // edge: 200 + 300 - 10 = 490.
    EXPECT_EQ(box.frame.top() + box.frame.height(), 490) << "bottom edge 10 above the rectangle's";
    EXPECT_FALSE(box.flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(box.flags.testFlag(Qt::WindowSystemMenuHint));
}

// The whole text in view: the box grows to it, up to the screen, and only then scrolls.
TEST_F(Windows, TheMessageBoxGrowsToShowItsWholeText) {
    open();
    const QRect main = window->frameGeometry();
    const QString sentence =
        "The logger waits in its bootloader with its firmware incomplete: "
        "only an update brings it back. ";
    struct Case {
        const char* name;
        QString text;
        bool grows;
        bool scrolls;
    };
    // The last text is about 38,400 characters, 400 times a sentence of 96, so that it overflows
    // any ordinary screen. The middle one needs more than the smallest box but still fits without
    // scrolling.
    const Case cases[] = {
        {"one line", "Process cancelled!", false, false},
        {"an error with its notes",
         "Aborted because error when reading/writing to serial port!\n" + sentence.repeated(3) +
             "\ndisconnected: No such device",
         true, false},
        {"longer than the screen", sentence.repeated(400), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRect frame;
        // A range of -1 cannot come from a scroll bar that was read, so in a failure message it
        // tells a handler that never ran from a text that simply fits, which gives 0.
        int scrollRange = -1;
        // The handler must be queued before showMsg, because the checks below run only once the
        // box is answered. It measures the box while it is still open and then has to press the
        // button itself, or the call would not return.
        answerer->then([&](QWidget& w) {
            auto& box = dynamic_cast<TfrmMessage&>(w);
            frame = box.frameGeometry();
            // The maximum is 0 when the whole document fits; a greater value means that some lines
            // are out of view.
            scrollRange = box.Memo1->verticalScrollBar()->maximum();
            box.Button1->click();
        });
        window->frmMessage()->showMsg(c.text.toStdString(), main.x(), main.y(), main.width(),
                                      main.height());
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_EQ(scrollRange > 0, c.scrolls) << "scroll range " << scrollRange;
        // A frame up to 141 high counts as not grown, so the one-line case has to stay at or below
        // that.
        EXPECT_EQ(frame.height() > 101 + 40, c.grows) << frame.height();
        EXPECT_GE(frame.top(), screen.top()) << "never above the screen";
        // The limit leaves one pixel of slack. For a main window at y 100 and 300 high, bottom()
        // is 399 and the limit 390, while a box that ends ten above the edge has a bottom() of
        // 389. A text that scrolls is held to the screen instead, since the box may then reach
        // below the main window.
        EXPECT_LE(frame.bottom(), c.scrolls ? screen.bottom() : main.bottom() - 10 + 1)
            << "its bottom edge 10 above the main window's while the screen has room";
        EXPECT_EQ(frame.left(), main.left() + 10);
    }
}

TEST_F(Windows, EscDoesNotCloseTheMessageBox) {
    open();
    bool stillOpen = false;
    // This answer sends Esc and leaves the box alone otherwise. The box is therefore met a second
    // time, and the OK queued after it closes it. If Esc had closed the box, seen would hold one
    // entry only.
    answerer->then([&stillOpen](QWidget& box) {
        QTest::keyClick(&box, Qt::Key_Escape);
        stillOpen = box.isVisible();
    });
    answerer->press("OK");
    window->frmMessage()->showMsg("Text", 100, 200, 460, 300);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(answerer->seen.size(), 2u) << "seen again after Esc, then closed by OK";
}

TEST_F(Windows, TheReportNeverTakesTheFocusAndCannotBeClosed) {
    internal = true;
    open();
    TfrmProtocol& report = *window->frmProtocol();
    // The window appears through the event loop, so its attributes and flags are read only after
    // it has become visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return report.isVisible(); }, 5000));
    EXPECT_TRUE(report.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(report.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(report.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // QWidget::close() returns false when the window ignores the close event. The visibility check
    // after it makes sure the window was not hidden all the same.
    EXPECT_FALSE(report.close());
    EXPECT_TRUE(report.isVisible());
}

// Frames as a window manager draws them, some moments after a window shows (the test
// gui_test_under_a_window_manager runs these under openbox; offscreen, frames are empty).
class WindowManager : public GuiTest {
  protected:
    // Gives a frame as text for failure messages: a 460 by 300 frame at 100,200 reads "100,200
    // 460x300".
    static std::string frameOf(const QWidget& window) {
        const QRect f = window.frameGeometry();
        return std::to_string(f.left()) + "," + std::to_string(f.top()) + " " +
               std::to_string(f.width()) + "x" + std::to_string(f.height());
    }
    // Until the window manager has framed the main window (at once offscreen).
    void waitForFrame() {
        // A title bar puts the top of the frame above the top of the client area. Without a frame
        // both tops are equal, so the wait below would use up its 5 seconds and fail.
        if (QGuiApplication::platformName() == "offscreen") return;
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return window->frameGeometry().top() < window->geometry().top(); }, 5000))
            << "the window manager never framed the main window";
    }
};

TEST_F(WindowManager, TheReportDocksFlushBelowTheMainWindowsFrameAndFollowsIt) {
    internal = true;  // the report is shown from the start
    open();
    waitForFrame();
    const TfrmProtocol& report = *window->frmProtocol();
    // Both frames are read anew on each poll, since the window manager moves them at its own pace.
    // A main frame at y 200 and 300 high has a bottom() of 499, so the report has to start at 500,
    // with no gap and no overlap.
    auto docked = [&] {
        const QRect main = window->frameGeometry();
        const QRect below = report.frameGeometry();
        return report.isVisible() && below.top() == main.bottom() + 1 &&
               below.left() == main.left() && below.width() == main.width();
    };
    EXPECT_TRUE(QTest::qWaitFor(docked, 5000))
        << "main " << frameOf(*window) << ", report " << frameOf(report);
    // For a top-level window move() places the corner of the frame, so the start is taken from
    // frameGeometry(); geometry() would add the frame's thickness to the shift. Both coordinates
    // change, so the report has to follow in both directions.
    window->move(window->frameGeometry().topLeft() + QPoint(40, 30));
    EXPECT_TRUE(QTest::qWaitFor(docked, 5000))
        << "after a move: main " << frameOf(*window) << ", report " << frameOf(report);
}

TEST_F(WindowManager, TheMessageBoxSitsTenInsideTheMainWindowsFrame) {
    open();
    waitForFrame();
    const QRect main = window->frameGeometry();
    // right() and bottom() lie one inside the edge on both rectangles, so the difference is still
    // exactly 10. A main frame from 100 and 460 wide has a right() of 559, and the box must end at
    // 549.
    auto inside = [main](const QRect& box) {
        return box.left() == main.left() + 10 && box.right() == main.right() - 10 &&
               box.bottom() == main.bottom() - 10;
    };
    QRect frame;
    // The first function is the condition and the second the action: the box is measured and
    // closed only once the window manager has put it in place. A reading taken at once could catch
    // it before it is framed.
    answerer->whenReady([&](QWidget& box) { return inside(box.frameGeometry()); },
                        [&](QWidget& box) {
                            frame = box.frameGeometry();
                            dynamic_cast<TfrmMessage&>(box).Button1->click();
                        });
    window->frmMessage()->showMsg("Aborted because error when reading/writing to serial port!",
                                  main.x(), main.y(), main.width(), main.height());
    EXPECT_TRUE(inside(frame)) << "main " << frameOf(*window) << ", box " << frame.left() << ","
                               << frame.top() << " " << frame.width() << "x" << frame.height();
}

TEST_F(Windows, TheReportKeepsLinesInOrderUnwrappedUntilCleared) {
    open();
    TfrmProtocol& report = *window->frmProtocol();
    EXPECT_EQ(report.windowTitle(), "Report");
    EXPECT_FALSE(report.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(report.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(report.Memo1->isReadOnly());
    // This line is 512 characters long, and its time is earlier than that of the line added before
    // it. The report must keep the order of the calls and not sort by the time in the text.
    const std::string longLine = "12-00-00 -> " + std::string(500, 'x');
    report.Add("12-00-01 -> first");
    report.Add(longLine);
    report.Add("12-00-03 -> third");
    EXPECT_EQ(report.lines(), (QStringList{"12-00-01 -> first", QString::fromStdString(longLine),
                                           "12-00-03 -> third"}));
    // lineCount() counts lines as laid out, so a wrapped line would raise it above 3 even though
    // lines() still returned three entries.
    EXPECT_EQ(report.Memo1->document()->lineCount(), 3) << "a long line does not wrap";
    report.Clear();
    EXPECT_TRUE(report.lines().isEmpty());
}

// What the overview showed: its rows, and its geometry against the main window.
struct Overview {
    std::vector<QStringList> rows;
    QRect frame;
    int clientWidth = 0;
    int columnSum = 0;
    // The value starts true and is combined over the columns, so one column that is too narrow
    // makes it false for good.
    bool columnsFit = true;
};

class OverviewDialog : public GuiTest {
  protected:
    // Queues the reading of the next modal window, so it must be called before the trigger that
    // opens it. The handler copies what it needs into overview and closes the dialog, whose
    // widgets are not touched afterwards.
    void readOverview() {
        answerer->then([this](QWidget& modal) {
            auto* info = dynamic_cast<TfrmInfo*>(&modal);
            // Inside a lambda this assertion leaves only the lambda, not the test. The rows then
            // stay empty and the comparison in the test fails.
            ASSERT_NE(info, nullptr);
            QTreeWidget& list = *info->ListView1;
            // sizeHintForColumn() is public in QAbstractItemView but protected in QTreeView.
            // Calling it through the base reference compiles and still reaches the tree's own
            // version.
            const QAbstractItemView& view = list;
            for (int row = 0; row < list.topLevelItemCount(); ++row) {
                QStringList cells;
                for (int column = 0; column < list.columnCount(); ++column)
                    cells << list.topLevelItem(row)->text(column);
                overview.rows.push_back(cells);
            }
            for (int column = 0; column < list.columnCount(); ++column) {
                const int width = list.columnWidth(column);
                overview.columnSum += width;
                // Neither the header text nor any cell is cut off, and each has 5 to spare.
                overview.columnsFit = overview.columnsFit &&
                                      width >= list.header()->sectionSizeHint(column) + 5 &&
                                      width >= view.sizeHintForColumn(column) + 5;
            }
            overview.frame = info->frameGeometry();
            overview.clientWidth = info->width();
            info->Button1->click();
        });
    }

    Overview overview;
    test::TempDir dir;
    const QStringList image2{"Vantrel", "1.24", "F5335", "A9f", "17.08.2022 15:54:16", "3.0"};
    const QStringList image1{"Vantrel", "1.16", "F5328 B", "A9b", "02.11.2021 08:32:16", "3.0"};
};

TEST_F(OverviewDialog, ListsTheBuiltInImagesLastFirstOverTheMainWindow) {
    open();
    // Queued first, because the checks after the trigger rely on the dialog having been read and
    // closed by then.
    readOverview();
    trigger("menInfoFirmware");
    EXPECT_THAT(overview.rows, ElementsAre(image2, image1));
    const QRect main = window->frameGeometry();
    EXPECT_EQ(overview.frame.topLeft(), main.topLeft());
    EXPECT_EQ(overview.frame.height(), main.height());
    // The width follows the columns and not the main window: columns of 400 in all give a client
    // width of 430. Position and height are the main window's.
    EXPECT_EQ(overview.clientWidth, overview.columnSum + 30);
    EXPECT_TRUE(overview.columnsFit);
}

TEST_F(OverviewDialog, FileVersionPutsTheFileOnTop) {
    internal = true;
    args = {"f:+"};
    TBl3FileHeader header;
    // The header starts as that of image 1, and only two fields change. The file's row therefore
    // differs from image1 in two cells, the version and the date; the 5 is shown with two digits,
    // as 1.05.
    getHeader(nullptr, 1, header);
    header.orv_verL = 5;
    header.orv_date = "01.02.2023 10:00:00";
    const std::string path = writeImageFile(dir, "image.fw", 1, header);
    open();
    // The file dialog comes up before the overview, so its answer is prepared first.
    pickFile(path);
    readOverview();
    trigger("menInfoFile");
    const QStringList file{"Vantrel", "1.05", "F5328 B", "A9b", "01.02.2023 10:00:00", "3.0"};
    EXPECT_THAT(overview.rows, ElementsAre(file, image2, image1));
    // This has to be an assertion, since the next line dereferences the value.
    ASSERT_TRUE(window->controller().overviewFile());
    EXPECT_TRUE(window->controller().overviewFile()->lines.empty()) << "only the header is read";
    EXPECT_FALSE(window->controller().firmwareShelf()->loaded) << "no job writes it";
}

TEST_F(OverviewDialog, FileVersionOfAnUnreadableFileSaysWhichAndWhy) {
    internal = true;
    args = {"f:+"};
    const std::string path = dir.write("notes.txt", "hello\r\n");
    open();
    pickFile(path);
    trigger("menInfoFile");
    // The message is read as the second entry, so the count is asserted before seen[1] is used.
    ASSERT_EQ(answerer->seen.size(), 2u) << "the file dialog and the message, no overview";
    EXPECT_EQ(answerer->seen[1].title, "Information");
    EXPECT_TRUE(answerer->seen[1].text.contains("notes.txt"))
        << answerer->seen[1].text.toStdString();
    EXPECT_FALSE(window->controller().overviewFile());
}

// A sysfs and /dev tree with USB and other serial ports.
class PortList : public GuiTest {
  protected:
    void SetUp() override {
        // The base runs first, so that the port settings made here are the ones in force when a
        // test calls open().
        GuiTest::SetUp();
        typedPort.clear();
        roots = {dir.path("sys/class/tty"), dir.path("dev")};
        fs::create_directories(roots.sysClassTty);
        // This directory must exist before addPort(), because an ofstream creates a file but no
        // missing directories.
        fs::create_directories(roots.dev);
        addPort("ttyUSB0", true);
        addPort("ttyS0", false);
    }
    // The target of the device link is what sets a USB port apart from another one: it leads
    // through usb1 or through platform/serial8250. The file in dev is made last, so whoever finds
    // it there finds the sysfs entry complete.
    void addPort(const std::string& name, bool usb) {
        const fs::path device = dir.path(usb ? "sys/devices/pci0000:00/usb1/1-1/1-1:1.0/" + name
                                             : "sys/devices/platform/serial8250/" + name);
        fs::create_directories(device);
        fs::create_directories(fs::path(roots.sysClassTty) / name);
        fs::create_directory_symlink(device, fs::path(roots.sysClassTty) / name / "device");
        std::ofstream(fs::path(roots.dev) / name).put('\n');
    }
    // Removal goes the other way round, with the file in dev first. remove_all() deletes the
    // device link without following it, so the directory under sys/devices stays.
    void removePort(const std::string& name) {
        fs::remove(fs::path(roots.dev) / name);
        fs::remove_all(fs::path(roots.sysClassTty) / name);
    }
    QStringList items() const {
        QStringList out;
        auto* box = child<QComboBox>("cbxPort");
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
    QString dev(const char* name) const { return QString::fromStdString(roots.dev) + "/" + name; }

    test::TempDir dir;
};

TEST_F(PortList, AnEmptyListSaysSoInTheBoxWhereItFits) {
    // ttyS0 is still there, so the list is empty although the tree holds a serial port that is not
    // USB.
    removePort("ttyUSB0");
    typedPort.clear();
    open();
    auto* box = child<QComboBox>("cbxPort");
    EXPECT_EQ(box->count(), 0);
    QLineEdit& edit = *box->lineEdit();
    EXPECT_EQ(edit.placeholderText().toStdString(), kNoPortHint);
    // The line edit's own inner margin is 2 on each side.
    EXPECT_LE(edit.fontMetrics().horizontalAdvance(edit.placeholderText()),
              edit.contentsRect().width() - 4)
        << "cut off at scale " << edit.devicePixelRatioF();
}

TEST_F(PortList, OffersTheUsbPortsAndFollowsArrivalAndRemoval) {
    open();
    auto* box = child<QComboBox>("cbxPort");
    EXPECT_EQ(items(), QStringList{dev("ttyUSB0")});
    EXPECT_EQ(box->currentText(), dev("ttyUSB0")) << "the first port is selected";

    box->setEditText("/tmp/simulator-pty");  // a typed path stays what it is
    QElapsedTimer sinceArrival;
    sinceArrival.start();
    addPort("ttyACM0", true);
    // The wait is far longer than the time allowed below. A port noticed after 5 seconds thus
    // fails on the elapsed time, which is then printed, and not on the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return items().size() == 2; }, 10000));
    EXPECT_LT(sinceArrival.elapsed(), 3000) << "noticed within about a second";
    EXPECT_TRUE(items().contains(dev("ttyACM0")));
    EXPECT_EQ(box->currentText(), "/tmp/simulator-pty");
    // Whether the application becomes active depends on the platform, so the popup is expected
    // only when it is.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
        EXPECT_TRUE(box->view()->isVisible()) << "the list drops down for the user to pick";
    }
    // The popup is closed here so that the last check sees only one opened by a later change of
    // the list.
    box->hidePopup();

    removePort("ttyUSB0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return items().size() == 1; }, 10000));
    EXPECT_EQ(items(), QStringList{dev("ttyACM0")});

    // A listed port that goes away leaves the box empty, and an empty list is not dropped down.
    box->setEditText(dev("ttyACM0"));
    removePort("ttyACM0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return items().isEmpty(); }, 10000));
    EXPECT_EQ(box->currentText(), "");
    EXPECT_FALSE(box->view()->isVisible());
}

}  // namespace
}  // namespace vantrel::gui_test
