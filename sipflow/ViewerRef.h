#pragma once

#include <QObject>
#include <QPointer>

class LogViewer;

// The tab a session or a line came from. The core never dereferences the view; it only keeps
// it and compares it. The view is watched through its QObject, so a closed tab reads as null
// and a new tab that happens to get the same address is never taken for it.
class ViewerRef final
{
public:
    ViewerRef() = default;
    // object is the same view seen as a QObject (tests may pass a plain QObject and no view).
    ViewerRef(LogViewer* view, QObject* object)
        : m_view(view)
        , m_object(object)
    { }
    // For callers that see the whole LogViewer type.
    template <typename View> static ViewerRef of(View* view) { return ViewerRef(view, view); }

    // The view while it lives, else null.
    LogViewer* get() const { return m_object ? m_view : nullptr; }
    QObject* object() const { return m_object.data(); }
    bool isNull() const { return m_object.isNull(); }

    // Two handles are equal when they name the same living tab, or both name none.
    friend bool operator==(const ViewerRef& a, const ViewerRef& b) { return a.m_object.data() == b.m_object.data(); }
    friend bool operator!=(const ViewerRef& a, const ViewerRef& b) { return !(a == b); }

private:
    LogViewer* m_view = nullptr;
    QPointer<QObject> m_object;
};
