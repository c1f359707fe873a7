// Draws a clear frame around a focused push button, over whatever the application's style draws,
// so that a keyboard user sees at once which button Space or Return presses. Apply gives a button
// a style of its own, owned by the button.
#pragma once

#include <QProxyStyle>

namespace Kalder::Tabrix::App {

class FocusFrameStyle : public QProxyStyle {
public:
    /// The frame's width in pixels.
    static constexpr int kFrameWidth = 2;

    /// Gives the button this style over the application's current one.
    static void Apply(QWidget* button);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

private:
    explicit FocusFrameStyle(QStyle* base);
};

} // namespace Kalder::Tabrix::App
