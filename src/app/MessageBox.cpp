#include "app/MessageBox.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>

namespace Kalder::Tabrix::App {

QPixmap ComposeMessageIcon(const QString& overlayPath)
{
    QPixmap icon =
        QPixmap(QString::fromLatin1(MessageIcons::kApplication))
            .scaled(MessageIcons::kIconSize, MessageIcons::kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!overlayPath.isEmpty() && !icon.isNull()) {
        const QPixmap overlay(overlayPath);
        QPainter painter(&icon);
        painter.drawPixmap(0, MessageIcons::kIconSize - overlay.height(), overlay);
    }
    return icon;
}

void PrepareMessageBox(QMessageBox& box, const QString& text, const QString& informativeText,
                       QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                       const QString& overlayPath)
{
    // The texts may carry a table's serial number or a file's content: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setInformativeText(informativeText);
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box.setIconPixmap(ComposeMessageIcon(overlayPath));
    box.setStandardButtons(buttons);
    box.setDefaultButton(defaultButton);
    box.setWindowModality(Qt::WindowModal);

    // QMessageBox sizes itself to its texts; the spacer keeps short messages from making a
    // cramped box.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        auto* spacer =
            new QSpacerItem(MessageIcons::kMinimumContentWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
        grid->addItem(spacer, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

int ShowMessageBox(QWidget* parent, const QString& text, const QString& informativeText,
                   QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                   const QString& overlayPath)
{
    QMessageBox box(parent);
    PrepareMessageBox(box, text, informativeText, buttons, defaultButton, overlayPath);
    // The box takes the keyboard, so that Return, Escape and Tab work in it at once.
    box.show();
    box.raise();
    box.activateWindow();
    return box.exec();
}

void ShowWarning(QWidget* parent, const QString& text, const QString& informativeText)
{
    ShowMessageBox(parent, text, informativeText, QMessageBox::Ok, QMessageBox::NoButton,
                   QString::fromLatin1(MessageIcons::kWarning));
}

} // namespace Kalder::Tabrix::App
