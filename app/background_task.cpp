#include "background_task.h"

#include "ui_text.h"

#include "common/cancel_signal.h"

#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace varnolt {

namespace {

// How long work may take before the box shows: a check of a file on disk
// ends sooner, and a box that flashes up and away reads as an error.
constexpr int kBoxDelayMs = 300;

} // namespace

bool runInBackground(QWidget* parent, const QString& what,
                     const std::function<void(const CancelSignal&)>& work) {
    CancelSignal cancel;
    std::unique_ptr<QThread> thread(QThread::create([&work, &cancel] { work(cancel); }));

    QDialog box(parent);
    box.setObjectName(QStringLiteral("backgroundTaskDialog"));
    box.setWindowTitle(uiText("请稍候"));
    box.setWindowModality(Qt::ApplicationModal);
    auto* label = new QLabel(what, &box);
    label->setObjectName(QStringLiteral("backgroundTaskLabel"));
    label->setWordWrap(true);
    auto* bar = new QProgressBar(&box);
    bar->setRange(0, 0); // how far it has come is not known
    bar->setTextVisible(false);
    auto* cancelBtn = new QPushButton(uiText("取消"), &box);
    cancelBtn->setObjectName(QStringLiteral("cancelTaskBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelBtn);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addLayout(buttons);
    box.setMinimumWidth(360);

    bool cancelled = false;
    const auto stop = [&] {
        if (cancelled)
            return;
        cancelled = true;
        cancel.cancel();
        label->setText(uiText("正在取消..."));
        cancelBtn->setEnabled(false);
    };
    QObject::connect(cancelBtn, &QPushButton::clicked, &box, stop);
    // Escape and the window's close button cancel too; the box stays up
    // until the work has returned.
    QObject::connect(&box, &QDialog::rejected, &box, [&] {
        stop();
        if (thread->isRunning())
            box.show();
    });

    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer showLater;
    showLater.setSingleShot(true);
    QObject::connect(&showLater, &QTimer::timeout, &box, [&box] { box.show(); });
    thread->start();
    showLater.start(kBoxDelayMs);
    // Quits on `finished`, queued to this thread, so an end that came before
    // exec() is still seen.
    loop.exec();
    thread->wait();
    showLater.stop();
    box.hide();
    return cancelled;
}

} // namespace varnolt
