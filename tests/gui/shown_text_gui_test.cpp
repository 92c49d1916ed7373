// Names from outside in the Qt windows, offscreen: the main window's message, status and report,
// and a station row, show the escaped text, and as plain text (never as rich text).
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "gui/gui_test_support.hpp"
#include "gui/station_window.hpp"
#include "link/eorv.hpp"
#include "procedure/vantrel_comm_thread.hpp"
#include "support/hostile_texts.hpp"
#include "support/process.hpp"
#include "ui/shown_text.hpp"

namespace vantrel::gui_test {
namespace {

// A name that a window taking rich text would show as a heading.
const std::string kName = "<h1>" + std::string(test::kHostileName) + "</h1>";
const QString kNameShown =
    QString::fromStdString("<h1>" + std::string(test::kHostileNameShown) + "</h1>");

bool holdsNoControl(const QString& text) {
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return c != '\n' && (c.category() == QChar::Other_Control || c == QChar(0x202E));
    });
}

class ShownInWindow : public GuiTest {};

TEST_F(ShownInWindow, TheMainWindowShowsAPortNameEscapedAsPlainText) {
    typedPort = kName;
    portCheck = [](const std::string& port) {
        return Status::failure(err::kPortNotReady, "not found: " + port);
    };
    open();
    click("btnProg");
    QApplication::processEvents();
    ASSERT_EQ(answerer->seen.size(), 1u);
    const QString message = answerer->seen[0].text;
    EXPECT_EQ(message.count(kNameShown), 2) << message.toStdString();
    EXPECT_TRUE(holdsNoControl(message)) << message.toStdString();
    auto* status = child<QLabel>("statusText");
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_TRUE(status->text().contains(kNameShown)) << statusText();
    ASSERT_FALSE(reportTexts().empty());
    EXPECT_TRUE(QString::fromStdString(reportTexts().front()).contains(kNameShown));
}

class ShownInStation : public testing_support::SettingsReset {
  protected:
    void SetUp() override { SettingsReset::SetUp(); }
    void TearDown() override {
        window.reset();
        EXPECT_TRUE(TCommThread::waitForWorkers(30000));
        SettingsReset::TearDown();
    }
    test::TempDir dir;
    std::unique_ptr<TfrmStation> window;
};

// The row of a port named so (a file that is no serial port): its port and the words of its
// failed look, and the log's row of the look.
TEST_F(ShownInStation, ARowShowsItsPortEscapedAsPlainText) {
    ModalAnswerer answerer;
    StationWindowSetup setup;
    setup.portRoots = {dir.path("none/sys"), dir.path("none/dev")};
    setup.options.logPath = dir.path("station.csv");
    setup.options.logLooks = true;
    window = std::make_unique<TfrmStation>(std::move(setup));
    window->show();
    const std::filesystem::path port = dir / kName;
    std::filesystem::create_directories(port.parent_path());
    std::ofstream(port) << "no serial port\n";
    auto* field = window->findChild<QLineEdit*>("edtPort");
    field->setText(QString::fromStdString(port.string()));
    window->findChild<QPushButton*>("btnAddPort")->click();
    ASSERT_EQ(window->station().size(), 1u) << "no box expected: " << answerer.seen.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->station().row(0).looking; }, 30000));
    QApplication::processEvents();
    int naming = 0;
    for (auto* label : window->findChild<QWidget*>("rowsArea")->findChildren<QLabel*>()) {
        if (!label->text().contains(kNameShown)) continue;
        ++naming;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_TRUE(holdsNoControl(label->text())) << label->text().toStdString();
    }
    EXPECT_EQ(naming, 2) << "the port and the message below the row";
    const std::string log = testing_support::readFile(dir / "station.csv");
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_NE(log.find("," + shownText(port.string()) + ","), std::string::npos) << log;
}

}  // namespace
}  // namespace vantrel::gui_test
