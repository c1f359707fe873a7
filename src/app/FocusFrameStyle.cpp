/*
 * Adds a focus frame to push buttons through a proxy style for each button, which draws the base
 * style first and then a rectangle in the highlight colour over it.
 */
#include "app/FocusFrameStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace Kalder::Tabrix::App {

FocusFrameStyle::FocusFrameStyle(QStyle* base) : QProxyStyle(base) {}

void FocusFrameStyle::Apply(QWidget* button)
{
    // A new base instance is created because the proxy takes ownership of its base style, and it
    // must not own the application's own style.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    auto* style = new FocusFrameStyle(base);
    style->setParent(button);
    button->setStyle(style);
}

void FocusFrameStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_PushButton || !(option->state & State_HasFocus) || !(option->state & State_Enabled))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(option->palette.color(QPalette::Active, QPalette::Highlight), kFrameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The pen is centred on the rectangle's edge, so insetting by half its width keeps the frame
    // inside the button. The extra -1 allows for QRect's inclusive right and bottom edges.
    const int inset = kFrameWidth / 2;
    painter->drawRect(option->rect.adjusted(inset, inset, -inset - 1, -inset - 1));
    painter->restore();
}

} // namespace Kalder::Tabrix::App
