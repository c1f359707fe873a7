// The application's message box: its composed icon, its texts and buttons, its width spacer, and
// the warning box.
#include "app/MessageBox.h"
#include "MessageBoxAnswerer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

using namespace Kalder::Tabrix::App;

namespace {

// The application picture scaled into 64x64 with its aspect ratio kept, in the same pixel format
// as composed(), so that comparing the two images compares their pixels.
QImage plainPicture()
{
    return QPixmap(MessageIcons::kApplication)
        .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage composed(const QString& overlay)
{
    return ComposeMessageIcon(overlay).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

TEST(MessageIcon, WithoutOverlayItIsThePlainPictureAt64Pixels)
{
    // An empty overlay path leaves the picture without any overlay, so the composed icon must
    // equal the plain one pixel for pixel.
    const QImage icon = composed(QString());
    EXPECT_EQ(icon.size(), QSize(64, 64));
    EXPECT_EQ(icon, plainPicture());
}

class MessageIconOverlay : public testing::TestWithParam<const char*> {};

TEST_P(MessageIconOverlay, OverlayCoversOnlyTheBottomLeftCorner)
{
    // The overlay is read from the same resource path that is handed to ComposeMessageIcon, so its
    // own pixels can be checked against the icon.
    const QImage overlay = QImage(GetParam()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(overlay.size(), QSize(26, 26));
    const QImage icon = composed(GetParam());
    const QImage plain = plainPicture();
    ASSERT_EQ(icon.size(), QSize(64, 64));

    int changedInside = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The corner is the bottom-left 26x26 square: x from 0 to 25 and y from 64 - 26 = 38
            // to 63.
            const bool inCorner = x < 26 && y >= 38;
            if (!inCorner)
                ASSERT_EQ(icon.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
            else if (icon.pixel(x, y) != plain.pixel(x, y))
                ++changedInside;
        }
    // Of the 676 corner pixels, more than 200 must differ, so the overlay was really drawn and did
    // not just blend away.
    EXPECT_GT(changedInside, 200);
    // Where the overlay is opaque, it is what shows.
    EXPECT_EQ(qAlpha(overlay.pixel(13, 13)), 255);
    // The overlay's origin sits at (0, 38) in the icon, so its pixel (13, 13) lands at (13, 51).
    EXPECT_EQ(icon.pixel(13, 38 + 13), overlay.pixel(13, 13));
}

// Named after the picture's file: ":/Resources/FWIconPass.png" is FWIconPass.
INSTANTIATE_TEST_SUITE_P(Overlays, MessageIconOverlay,
                         testing::Values(MessageIcons::kPass, MessageIcons::kFail, MessageIcons::kWarning),
                         [](const testing::TestParamInfo<const char*>& info) {
                             const std::string path = info.param;
                             // With no '/' in the path, rfind returns npos, and npos + 1 wraps to
                             // 0, so the name starts at the first character.
                             const std::size_t start = path.rfind('/') + 1;
                             return path.substr(start, path.rfind('.') - start);
                         });

TEST(MessageBox, ShowsTextsButtonsAndSpacerAndReturnsTheButtonPressed)
{
    QWidget parent;
    parent.show();
    // Each answer gets its own box and its own answerer, so the value returned is the one button
    // that the script pressed.
    for (QMessageBox::StandardButton answer : {QMessageBox::Ok, QMessageBox::Cancel}) {
        MessageBoxAnswerer answerer({answer});
        const int result = ShowMessageBox(&parent, "Text", "More text", QMessageBox::Ok | QMessageBox::Cancel,
                                          QMessageBox::Cancel, MessageIcons::kPass);
        EXPECT_EQ(result, answer);
        ASSERT_EQ(answerer.seen().size(), 1u);
        const SeenBox& box = answerer.seen().front();
        EXPECT_EQ(box.text, "Text");
        EXPECT_EQ(box.informativeText, "More text");
        EXPECT_EQ(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(box.defaultButton, QMessageBox::Cancel);
        EXPECT_EQ(box.modality, Qt::WindowModal);
        EXPECT_EQ(box.parent, &parent);
        // A box shows either no title or the application's name, never a title of its own.
        EXPECT_TRUE(box.title.isEmpty() || box.title == QApplication::applicationName())
            << "no title of its own: " << box.title.toStdString();
        EXPECT_EQ(box.lastRowSpacerWidth, 366);
        EXPECT_EQ(box.icon.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  composed(MessageIcons::kPass));
    }
}

TEST(MessageBox, WarningHasOkNoDefaultAndTheWarningOverlay)
{
    MessageBoxAnswerer answerer({QMessageBox::Ok});
    // A warning accepts a null parent; its return value is not checked here, only the box it
    // showed.
    ShowWarning(nullptr, "Something", "Details");
    ASSERT_EQ(answerer.seen().size(), 1u);
    const SeenBox& box = answerer.seen().front();
    EXPECT_EQ(box.text, "Something");
    EXPECT_EQ(box.informativeText, "Details");
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.defaultButton, QMessageBox::NoButton);
    EXPECT_EQ(box.parent, nullptr);
    EXPECT_EQ(box.icon.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              composed(MessageIcons::kWarning));
}
