// The message log and the outcome boxes, driven through the window's slots: lines appended in
// order with their line breaks, the error line with and without detail, the success line, and
// the finished state of the controls.
#include "WindowFixture.h"

#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The introduction, then the hint of a window that found no table.
const QStringList kIntroLines = QStringList{"This utility will update the firmware of your Tabrix instrument.", "",
                                            "Please follow on screen instructions very carefully as a failure in "
                                            "the update process may render your instrument unusable."}
                                + WindowFixture::connectHintLines();

// Inputs to slotShowError (caption, text, what), the box's expected text and informative text, and
// the exact lines the error appends after the introduction.
struct ErrorCase {
    const char* name;
    QString caption, text, what;
    QString boxText, boxInformative;
    QStringList lines; ///< the lines the error adds to the log
};

// DetailOnly shows that a null caption becomes "Firmware update failed", and that an empty text
// adds no log line. AllThree shows that the detail's < and & appear literally inside the brackets
// instead of being read as markup.
const ErrorCase kErrors[] = {
    {"CaptionAndText",
     "No update required",
     "This Tabrix is already up to date.",
     "",
     "No update required",
     "This Tabrix is already up to date.",
     {"No update required:", "This Tabrix is already up to date."}},
    {"DetailOnly",
     QString(),
     "",
     "Read timeout on pipe 1",
     "Firmware update failed",
     "",
     {"Firmware update failed:", "[Read timeout on pipe 1]"}},
    {"AllThree",
     "Tabrix disconnected",
     "Please reconnect the Tabrix.",
     "USB <error> 5 & more",
     "Tabrix disconnected",
     "Please reconnect the Tabrix.",
     {"Tabrix disconnected:", "Please reconnect the Tabrix.", "[USB <error> 5 & more]"}},
};

// QTextDocument::find returns the first match from the start of the document. A miss is reported
// with EXPECT, so the test carries on and the returned format is not meaningful.
QTextCharFormat formatOf(QTextDocument* document, const QString& text)
{
    const QTextCursor found = document->find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    return found.charFormat();
}

/// The outcome box's icon composed here by hand: the application picture at 64 by 64 pixels with
/// the overlay in its bottom-left corner.
QImage expectedIcon(const char* overlayPath)
{
    // The picture is scaled with its aspect kept and converted to premultiplied ARGB, so that
    // pixel values compare like for like with the shown icon.
    QImage icon = QImage(":/Resources/TabrixFWUpdater.png")
                      .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage overlay(overlayPath);
    QPainter painter(&icon);
    // The overlay's top edge is placed so that its bottom meets the icon's. For example, a
    // 24-pixel-high overlay on the 64-pixel icon starts at row 40.
    painter.drawImage(0, icon.height() - overlay.height(), overlay);
    return icon;
}

/// Compares two icons pixel by pixel; names the first pixel that differs.
testing::AssertionResult sameIcon(const QPixmap& shown, const QImage& expected)
{
    const QImage image = shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A size mismatch returns before the pixel loop, which would otherwise read out of range in
    // the smaller image.
    if (image.size() != expected.size())
        return testing::AssertionFailure() << "size " << image.width() << "x" << image.height();
    int differing = 0;
    QString first;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != expected.pixel(x, y) && differing++ == 0)
                first = QStringLiteral("%1,%2: %3 instead of %4")
                            .arg(x)
                            .arg(y)
                            .arg(image.pixel(x, y), 8, 16)
                            .arg(expected.pixel(x, y), 8, 16);
    if (differing > 0)
        return testing::AssertionFailure() << differing << " pixels differ, first at " << first.toStdString();
    return testing::AssertionSuccess();
}

} // namespace

class MainWindowLogTest : public WindowFixture {};

TEST_F(MainWindowLogTest, MessagesAreAppendedLineByLine)
{
    MainWindow& window = openWindow();
    // The log starts with the introduction followed by the connect hint, because this window has
    // no table.
    EXPECT_EQ(logLines(), kIntroLines);

    // A leading <br> yields an empty line, "\n" splits into two lines, and tags vanish from the
    // plain text.
    window.slotSilentMessage("<br>Start update Tabrix with serial number 12345");
    window.slotSilentMessage("first line\nsecond line");
    window.slotSilentMessage("<i>last</i>");
    const QStringList added = {"", "Start update Tabrix with serial number 12345", "first line", "second line", "last"};
    EXPECT_EQ(logLines(), kIntroLines + added);
}

// A bold tag left open in one message must not turn the following message bold.
TEST_F(MainWindowLogTest, BoldOfOneMessageDoesNotRunIntoTheNext)
{
    MainWindow& window = openWindow();
    window.slotSilentMessage("plain after the bold intro");
    window.slotSilentMessage("<b>unclosed bold");
    window.slotSilentMessage("plain again");
    EXPECT_EQ(formatOf(log()->document(), "plain after").fontWeight(), QFont::Normal);
    EXPECT_EQ(formatOf(log()->document(), "unclosed bold").fontWeight(), QFont::Bold);
    EXPECT_EQ(formatOf(log()->document(), "plain again").fontWeight(), QFont::Normal);
}

class ErrorLineTest : public WindowFixture, public testing::WithParamInterface<ErrorCase> {};

// An error that is no update's outcome (here: shown directly) leaves the update controls; an
// update's failure finishing them is tried in the update tests.
TEST_P(ErrorLineTest, ErrorGoesToLogAndBox)
{
    const ErrorCase& c = GetParam();
    MainWindow& window = openWindow();
    // The Ok answer is queued before the call that shows the box.
    mAnswerer.answer(QMessageBox::Ok);
    window.slotShowError(c.caption, c.text, c.what);

    EXPECT_EQ(logLines(), kIntroLines + c.lines);
    // The caption is the first log line without its trailing colon; for example, "Firmware update
    // failed:" gives "Firmware update failed".
    const QString caption = c.lines.first().chopped(1);
    const QTextCharFormat captionFormat = formatOf(log()->document(), caption);
    EXPECT_EQ(captionFormat.fontWeight(), QFont::Bold);
    EXPECT_EQ(captionFormat.foreground().color(), QColor(Qt::red));
    // The last line being normal weight shows that the bold caption was closed.
    EXPECT_EQ(formatOf(log()->document(), c.lines.last()).fontWeight(), QFont::Normal) << "bold closed";

    ASSERT_EQ(mAnswerer.seen().size(), 1u);
    const SeenBox& box = mAnswerer.seen().front();
    EXPECT_EQ(box.text, c.boxText);
    EXPECT_EQ(box.informativeText, c.boxInformative);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.defaultButton, QMessageBox::Ok);
    EXPECT_EQ(box.parent, &window);
    EXPECT_TRUE(sameIcon(box.icon, expectedIcon(":/Resources/FWIconFail.png")));

    // An error shown directly changes none of the update controls.
    EXPECT_FALSE(updateButton()->isHidden());
    EXPECT_TRUE(quitButton()->isHidden());
    EXPECT_TRUE(progressBar()->isEnabled());
    EXPECT_TRUE(exitAction()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorLineTest, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowLogTest, SuccessLineAndBox)
{
    struct Case {
        bool reconnect;
        QStringList lines;
    };
    const Case cases[] = {
        {false, {"Successfully updated firmware."}},
        {true, {"Successfully updated firmware.", "Please unplug and replug your Tabrix now."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reconnect);
        MainWindow& window = openWindow();
        // The record of seen boxes is cleared, so the size check counts only this case's box.
        mAnswerer.clear();
        mAnswerer.answer(QMessageBox::Ok);
        window.slotSuccessfulUpdate(c.reconnect);

        EXPECT_EQ(logLines(), kIntroLines + c.lines);
        const QTextCharFormat format = formatOf(log()->document(), c.lines.last());
        EXPECT_EQ(format.fontWeight(), QFont::Bold);
        EXPECT_EQ(format.foreground().color(), QColor("green"));
        ASSERT_EQ(mAnswerer.seen().size(), 1u);
        EXPECT_EQ(mAnswerer.seen().front().text, "Update successful");
        // The box's informative text is the log lines of this case joined with newlines, so the
        // reconnect request appears in both places.
        EXPECT_EQ(mAnswerer.seen().front().informativeText, c.lines.join('\n'));
        EXPECT_TRUE(sameIcon(mAnswerer.seen().front().icon, expectedIcon(":/Resources/FWIconPass.png")));
        EXPECT_FALSE(sameIcon(mAnswerer.seen().front().icon, expectedIcon(":/Resources/FWIconFail.png")));
        // The success slot alone does not fill in the firmware version.
        EXPECT_EQ(label("fwLabel"), "-") << "no update ran, so the version after it is unknown";
        EXPECT_TRUE(updateButton()->isHidden());
        EXPECT_TRUE(quitButton()->isDefault());
    }
}

TEST_F(MainWindowLogTest, ProgressAnimationMovesTheBarAndStartsAgainAtTwenty)
{
    MainWindow& window = openWindow();
    progressBar()->setValue(15);
    window.slotProgessAnimate(true);
    // 50 s at four steps a second over 75 %: 0.375 % a step.
    for (int i = 0; i < 8; ++i)
        window.slotUpdateProgressBar();
    // Eight steps of 0.375 add 3, so 15 becomes 18. Adding a whole number on every step cannot
    // give 3 over 8 equal steps, so the fractions must accumulate.
    EXPECT_EQ(progressBar()->value(), 18);
    progressBar()->setValue(90);
    window.slotUpdateProgressBar();
    // From 90 a single step yields 20: the bar starts again at twenty rather than moving past 90.
    EXPECT_EQ(progressBar()->value(), 20);
    window.slotProgessAnimate(false);
    mAnswerer.answer(QMessageBox::Ok);
    // An error with an empty detail and no update running leaves the bar where the animation left
    // it.
    window.slotShowError("x", "y", "");
    EXPECT_EQ(progressBar()->value(), 20) << "an error that ends no update leaves the bar";
}
