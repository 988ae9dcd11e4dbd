#pragma once

#include "core/DiagnosticLog.h"
#include "core/Master.h"
#include "ui_orvela_gui.h"

#include <QMainWindow>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class BarcodeData;
class BatchWorker;
class ImageHandler;
class Settings;

// The main window's controller: builds the layout into the window it is given, holds the shared
// state of both generation modes, and carries status lines and progress from any thread to the
// window. Only the GUI thread touches widgets.
class orvela_Mainwindow : public QMainWindow, public Ui_MainWindow, public Master {
    Q_OBJECT

public:
    // Worker requests for widget changes, carried out on the GUI thread in order.
    enum class WidgetChange { ButtonToGenerate, ClearFolderField };

    explicit orvela_Mainwindow(QWidget *parent = nullptr);
    ~orvela_Mainwindow() override;

    // Controller start-up on the window that is shown. Throws when a step fails.
    void setupUi(QMainWindow *window);

    // Master
    void status_write(const QString &message, const QString &type = QStringLiteral("x")) override;
    void ProgressUpdate(double progress) override;
    double progressVal() const override { return m_progressVal.load(); }
    bool onGenerate() const override { return m_onGenerate.load(); }
    std::shared_ptr<BarcodeData> barcodeData() const override;
    void pacingPause(int milliseconds) override;

    // Dialog seams: tests answer them instead of a person.
    std::function<QString(const QString &title, const QString &dir)> chooseFolder;
    std::function<QString(const QString &title, const QString &dir, const QString &filter)> chooseFile;
    // Scales the worker's pacing pauses (tests shorten them).
    void setPauseScale(double scale) { m_pauseScale = scale; }

    // What a batch pass needs, copied under the lock when the pass begins.
    struct PassInputs {
        std::shared_ptr<BarcodeData> record;
        QString pdfName;
        QString folder;
    };
    PassInputs passInputs() const;
    void setRunFlag(bool raised) { m_onGenerate = raised; }
    void requestWidgetChange(WidgetChange change) { Q_EMIT _signalWidget(int(change)); }
    void setPassRunning(bool running) { m_passRunning = running; }
    bool isBusy() const { return m_onGenerate.load() || m_passRunning.load(); }

    Settings &settingsStore() { return *settings; }
    ImageHandler &composer() { return *imageHandler; }

public Q_SLOTS:
    void status_show(const QString &Text);
    void clearLog();
    void ProgressShow();
    void generateSingle();
    void openFile();
    void generatePdf();

Q_SIGNALS:
    void _signalStatus(const QString &line);
    void _signalProgress(int value);
    void _signalWidget(int change);

private:
    void CreateThreats_generator();
    void applyWidgetChange(int change);
    void fillFieldsFromSettings();
    std::optional<QString> settleSingleFolder();

    QMainWindow *window = nullptr;
    orvela_Mainwindow *master = nullptr;
    ModuleLogger logger{"orvela_Mainwindow"};
    std::unique_ptr<Settings> settings;
    std::unique_ptr<ImageHandler> imageHandler;
    std::unique_ptr<BatchWorker> worker;

    std::atomic<bool> m_onGenerate{false};
    std::atomic<bool> m_passRunning{false};
    std::atomic<double> m_progressVal{0};
    std::atomic<double> m_pauseScale{1.0};

    mutable std::mutex m_stateMutex; // guards the record slot, filename, targetname, file_path
    std::shared_ptr<BarcodeData> m_barcodeData;
    std::optional<QString> filename;
    std::optional<QString> targetname;
    bool signleGenerated = false;
};
