#pragma once

#include "TestSupport.h"
#include "orvela_Mainwindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

// The real window and controller, started in a scratch working folder.
class AppFixture : public ::testing::Test {
protected:
    void startApp()
    {
        window = std::make_unique<QMainWindow>();
        controller = std::make_unique<orvela_Mainwindow>();
        controller->setupUi(window.get());
        controller->chooseFolder = [this](const QString &title, const QString &dir) {
            folderDialogs << title + QStringLiteral(" @ ") + dir;
            return folderAnswer;
        };
        controller->chooseFile = [this](const QString &title, const QString &dir, const QString &filter) {
            fileDialogs << title + QStringLiteral(" @ ") + dir + QStringLiteral(" @ ") + filter;
            return fileAnswer;
        };
        controller->openUrl = [this](const QUrl &url, std::function<void(bool)> done) {
            openedUrls << url;
            done(desktopAnswer);
        };
    }

    void TearDown() override
    {
        controller.reset();
        window.reset();
    }

    // Types the seven Single Mode values, in field order.
    void setFields(const QStringList &values)
    {
        QTextEdit *fields[] = {controller->textEdit_1, controller->textEdit_2, controller->textEdit_3,
                               controller->textEdit_4, controller->textEdit_5, controller->textEdit_6,
                               controller->textEdit_7};
        for (int i = 0; i < 7; ++i)
            fields[i]->setPlainText(values[i]);
    }

    // The log pane's lines as plain text, without the time stamps.
    QStringList logLines() const
    {
        QStringList lines;
        for (QTextBlock b = controller->textBrowser->document()->begin(); b.isValid(); b = b.next()) {
            if (!b.text().isEmpty())
                lines << b.text().mid(19); // after "YYYY-MM-DD HH:MM:SS"
        }
        return lines;
    }

    // Processes events until pred holds or the time runs out.
    template <typename Pred>
    bool waitFor(Pred pred, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!pred() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();
        return pred();
    }

    ScopedWorkDir work;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<orvela_Mainwindow> controller;
    QString folderAnswer;
    QString fileAnswer;
    QStringList folderDialogs;
    QStringList fileDialogs;
    QList<QUrl> openedUrls; // what the desktop was asked to open
    bool desktopAnswer = true;
};
