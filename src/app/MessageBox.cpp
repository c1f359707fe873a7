#include "app/MessageBox.h"

#include <QGridLayout>
#include <QPainter>
#include <QSpacerItem>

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

int ShowMessageBox(QWidget* parent, const QString& text, const QString& informativeText,
                   QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                   const QString& overlayPath)
{
    QMessageBox box(parent);
    box.setText(text);
    box.setInformativeText(informativeText);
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
    return box.exec();
}

void ShowWarning(QWidget* parent, const QString& text, const QString& informativeText)
{
    ShowMessageBox(parent, text, informativeText, QMessageBox::Ok, QMessageBox::NoButton,
                   QString::fromLatin1(MessageIcons::kWarning));
}
