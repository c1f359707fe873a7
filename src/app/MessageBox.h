// The application's message boxes: the application picture with an optional overlay icon in its
// bottom-left corner, a minimum content width, window-modal. Called in the GUI thread only.
#pragma once

#include <QMessageBox>
#include <QPixmap>
#include <QString>

class QWidget;

namespace Kalder::Tabrix::App {

namespace MessageIcons {
constexpr const char* kApplication = ":/Resources/TabrixFWUpdater.png";
constexpr const char* kPass = ":/Resources/FWIconPass.png";
constexpr const char* kFail = ":/Resources/FWIconFail.png";
constexpr const char* kWarning = ":/Resources/FWIconWarning.png";
/// Side of the composed icon and least width of a box's content, in pixels.
constexpr int kIconSize = 64;
constexpr int kMinimumContentWidth = 366;
} // namespace MessageIcons

/// The 64 by 64 application picture with the overlay (when the path is not empty) painted at its
/// bottom-left corner.
QPixmap ComposeMessageIcon(const QString& overlayPath);

/// Gives a box the texts, icon, buttons, modality and least width of the application's boxes.
void PrepareMessageBox(QMessageBox& box, const QString& text, const QString& informativeText,
                       QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                       const QString& overlayPath);

/// Shows the box modally and returns the code of the button that closed it.
int ShowMessageBox(QWidget* parent, const QString& text, const QString& informativeText,
                   QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                   const QString& overlayPath);

/// A box with Ok, no default button and the warning overlay.
void ShowWarning(QWidget* parent, const QString& text, const QString& informativeText);

} // namespace Kalder::Tabrix::App
