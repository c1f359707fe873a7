// Answers the message boxes a test provokes: while it exists it watches for a visible QMessageBox,
// records what the box showed and presses the next scripted button (Cancel, or else Ok, when the
// script has run out, so that a test never hangs on an unexpected box).
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <vector>

struct SeenBox {
    QString title;
    QString text;
    QString informativeText;
    /// The box's details (its "Show Details..." text).
    QString detailedText;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    Qt::WindowModality modality = Qt::NonModal;
    QPixmap icon;
    QWidget* parent = nullptr;
    /// Width of a spacer item in the box's last layout row spanning every column; -1 when none.
    int lastRowSpacerWidth = -1;
    bool scripted = true;
};

class MessageBoxAnswerer : public QObject {
public:
    explicit MessageBoxAnswerer(std::deque<QMessageBox::StandardButton> answers = {});

    void answer(QMessageBox::StandardButton button) { mAnswers.push_back(button); }
    /// The next box is recorded and left open, for the program to close (or onBox to answer).
    void leaveOpen() { mAnswers.push_back(kLeaveOpen); }
    const std::vector<SeenBox>& seen() const { return mSeen; }
    /// The texts of the boxes seen, in order.
    std::vector<QString> texts() const;
    void clear() { mSeen.clear(); }

    /// Called with each box just before it is answered (the box is still open).
    std::function<void(QMessageBox&)> onBox;

private:
    static constexpr QMessageBox::StandardButton kLeaveOpen = QMessageBox::NoButton;

    void poll();

    QTimer mTimer;
    std::deque<QMessageBox::StandardButton> mAnswers;
    std::vector<SeenBox> mSeen;
    std::vector<QPointer<QMessageBox>> mAnswered;
};
