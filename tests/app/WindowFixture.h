// A main window over simulated tables on the virtual bus, with the product's clock virtual so
// that the tables answer at once and an update costs no real time. Message boxes are answered by
// the fixture's answerer.
#pragma once

#include "MessageBoxAnswerer.h"
#include "app/MainWindow.h"
#include "sim/bridge/SimBus.h"
#include "sim/bridge/SimBusDeviceSource.h"
#include "support/InstantTable.h"
#include "utilities/Clock.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <memory>
#include <string>
#include <vector>

using TabrixTest::instantTable;

class WindowFixture : public testing::Test {
protected:
    using Settings = Kalder::DeviceDriver::Tabrix::Sim::TableSettings;
    using SimBus = Kalder::DeviceDriver::Tabrix::Sim::SimBus;

    /// Longest wait for something the window does on its own; only reached when a test fails, so it
    /// leaves room for a machine busy with other work.
    static constexpr int kPatienceMs = 60000;

    void TearDown() override
    {
        mWindow.reset();
        for (const std::string& name : mPlugged)
            SimBus::instance().unplug(name);
    }

    std::string plug(const std::string& name, const Settings& settings = instantTable())
    {
        mPlugged.push_back(name);
        return SimBus::instance().plug(name, settings);
    }
    void unplug(const std::string& name) { SimBus::instance().unplug(name); }

public:
    /// The lines the log gets when the window finds no table at its start.
    static QStringList connectHintLines()
    {
        return {"No Tabrix is connected. Connect the table with its USB cable and switch it on; it is shown here "
                "within a few seconds.",
#ifdef _WIN32
                "If it does not appear, check the USB cable and that the Tabrix USB driver is installed (the Device "
                "Manager lists the table with its driver); tabrix-fwupdate doctor checks the driver."
#else
                "If it does not appear, check the USB cable and that you may use the device (the udev rule for the "
                "Tabrix); run tabrix-fwupdate doctor, which names what is missing."
#endif
        };
    }

protected:
    /// Opens the window. With no table plugged it waits for the start-up look for tables to end
    /// (the log then says how to connect one), so that the log holds what a test expects.
    MainWindow& openWindow()
    {
        const std::size_t boxesBefore = mAnswerer.seen().size();
        mWindow = std::make_unique<MainWindow>();
        mWindow->show();
        // A table may come from elsewhere (a replayed recording): then the look ends with it shown.
        if (mPlugged.empty()) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return logLines().contains(connectHintLines().front()) || label("snLabel") != "-"
                           || mAnswerer.seen().size() > boxesBefore;
                },
                kPatienceMs))
                << "the look for a table ends: the log says how to connect one, or a table is shown";
        }
        return *mWindow;
    }

    /// Opens the window with one table plugged and waits until it shows the table.
    MainWindow& openWindowWithTable(const Settings& settings = instantTable())
    {
        plug("table", settings);
        openWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return label("snLabel") != "-"; }, kPatienceMs));
        return *mWindow;
    }

    template <typename T = QWidget>
    T* widget(const char* name) const
    {
        T* found = mWindow->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString label(const char* name) const
    {
        return widget<QLabel>(name)->text();
    }
    QPushButton* updateButton() const
    {
        return widget<QPushButton>("mPushButtonUpdate");
    }
    QPushButton* quitButton() const
    {
        return widget<QPushButton>("mPushButtonQuit");
    }
    QProgressBar* progressBar() const
    {
        return widget<QProgressBar>("mProgressBar");
    }
    QCheckBox* customCheckBox() const
    {
        return widget<QCheckBox>("customFWcheckBox");
    }
    QTextEdit* log() const
    {
        return widget<QTextEdit>("mMessageEdit");
    }

    /// The menu entry with this text, searched through the menu bar's menus.
    QAction* menuAction(const QString& text) const
    {
        for (QAction* menu : mWindow->menuBar()->actions())
            for (QAction* entry : menu->menu()->actions())
                if (entry->text() == text)
                    return entry;
        ADD_FAILURE() << "no menu entry " << text.toStdString();
        return nullptr;
    }
    QAction* updateAction() const
    {
        return menuAction("&Update Tabrix firmware");
    }
    QAction* aboutAction() const
    {
        return menuAction("&About");
    }
    QAction* exitAction() const
    {
        return menuAction("E&xit");
    }

    /// The log's lines as plain text.
    QStringList logLines() const
    {
        return log()->toPlainText().split('\n');
    }

    bool waitFor(const std::function<bool()>& condition)
    {
        return QTest::qWaitFor(condition, kPatienceMs);
    }

    /// Presses Update; the answerer's script decides the boxes. Returns once the window is
    /// back in its event loop.
    void pressUpdate()
    {
        QTest::mouseClick(updateButton(), Qt::LeftButton);
    }

    /// Waits until the answerer has answered this many boxes in all.
    bool waitForBoxes(std::size_t count)
    {
        return waitFor([&] { return mAnswerer.seen().size() >= count; });
    }

    Kalder::Utilities::VirtualClock mClock;
    Kalder::Utilities::ScopedClock mScope{mClock};
    Kalder::DeviceDriver::Tabrix::Sim::SimBusDeviceSource::Registration mSource;
    MessageBoxAnswerer mAnswerer;
    std::vector<std::string> mPlugged;
    std::unique_ptr<MainWindow> mWindow;
};
