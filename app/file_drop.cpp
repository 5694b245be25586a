/*
 * Lets a widget take a file dropped on it, through an event filter that sees drag and drop events
 * before the widget does. A drag without a usable path is passed on to the widget; an accepted
 * drop hands its path to the callback in a later turn of the event loop.
 */
#include "file_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <utility>

namespace varnolt {

namespace {

// The first local file among the dropped URLs; empty when there is none.
QString droppedFile(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls())
        return QString();
    const QList<QUrl> urls = mime->urls();
    // Only the first URL counts: a web link followed by a local file gives an empty path.
    return !urls.isEmpty() && urls.first().isLocalFile() ? urls.first().toLocalFile() : QString();
}

class FileDropFilter : public QObject {
  public:
    FileDropFilter(QWidget* target, std::function<void(const QString&)> onFile)
        : QObject(target), onFile_(std::move(onFile)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (droppedFile(drag->mimeData()).isEmpty())
                return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = droppedFile(drop->mimeData());
            if (path.isEmpty())
                return false;
            drop->acceptProposedAction();
            QPointer<QObject> alive(this);
            // The path is copied because the event is gone by then; `alive` covers a filter
            // deleted before the timer fires.
            QTimer::singleShot(0, watched, [alive, this, path] {
                if (alive)
                    onFile_(path);
            });
            return true;
        }
        default:
            return false;
        }
    }

  private:
    std::function<void(const QString&)> onFile_;
};

} // namespace

void acceptFileDrops(QWidget* target, std::function<void(const QString&)> onFile) {
    target->setAcceptDrops(true);
    target->installEventFilter(new FileDropFilter(target, std::move(onFile)));
}

} // namespace varnolt
