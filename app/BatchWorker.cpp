#include "BatchWorker.h"

#include "data/barcodeData.h"
#include "flows/BatchPass.h"
#include "orvela_Mainwindow.h"

#include <chrono>
#include <exception>

BatchWorker::BatchWorker(orvela_Mainwindow &controller)
    : m_controller(controller)
    , m_thread([this] { run(); })
{
}

BatchWorker::~BatchWorker()
{
    m_quit = true;
    wake();
    m_thread.join();
}

void BatchWorker::wake()
{
    std::lock_guard lock(m_mutex);
    m_wakeUp.notify_all();
}

void BatchWorker::run()
{
    using namespace std::chrono_literals;
    while (!m_quit) {
        {
            std::unique_lock lock(m_mutex);
            m_wakeUp.wait_for(lock, 500ms, [this] { return m_quit || m_controller.onGenerate(); });
        }
        // Marked busy before the flag test, so a single label never starts beside a pass.
        m_controller.setPassRunning(true);
        if (m_quit || !m_controller.onGenerate()) {
            m_controller.setPassRunning(false);
            continue;
        }
        const bool normalEnd = runOnePass();
        m_controller.setPassRunning(false);
        if (normalEnd)
            m_controller.pacingPause(500);
    }
}

bool BatchWorker::runOnePass()
{
    try {
        orvela_Mainwindow::PassInputs inputs = m_controller.passInputs();
        if (!inputs.record)
            inputs.record = std::make_shared<BarcodeData>(&m_controller, std::nullopt);
        const BatchOutcome outcome = runBatchPass(m_controller, *inputs.record, m_controller.composer(),
                                                  {inputs.pdfName, inputs.folder});
        if (outcome == BatchOutcome::MoveFailed)
            m_controller.requestWidgetChange(orvela_Mainwindow::WidgetChange::ClearFolderField);
        m_controller.setRunFlag(false);
        m_controller.requestWidgetChange(orvela_Mainwindow::WidgetChange::ButtonToGenerate);
        return true;
    } catch (const std::exception &e) {
        m_controller.status_write(QStringLiteral(" Exception ") + QString::fromUtf8(e.what()));
    } catch (...) {
        m_controller.status_write(QStringLiteral(" Exception unknown failure"));
    }
    return false;
}
