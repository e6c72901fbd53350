#include "app/ScaffoldTextTool.h"

#include "app/ScaffoldWindow.h"
#include "app/VrelEnviron.h"
#include "editor/PopupRichEdit.h"

#include <QApplication>

namespace {

// Routes every event of the application through the pop-up editor's filter while it is
// hooked; dropping onto the window is off meanwhile.
class TScaffoldTextHost : public QObject, public I_InPlaceEditHost {
public:
    explicit TScaffoldTextHost(TScaffoldWindow* window) : QObject(window), m_window(window)
    {
        SetInPlaceEditHost(this);
    }

    ~TScaffoldTextHost() override
    {
        ResetAppMessage();
        if (InPlaceEditHost() == this)
            SetInPlaceEditHost(nullptr);
    }

    QWidget* MainForm() const override { return m_window; }

    void HookAppMessage(std::function<bool(QObject*, QEvent*)> filter) override
    {
        if (!m_filter) {
            qApp->installEventFilter(this);
            m_acceptedDrops = m_window->acceptDrops();
            m_window->setAcceptDrops(false);
        }
        m_filter = std::move(filter);
    }

    void ResetAppMessage() override
    {
        if (!m_filter)
            return;
        m_filter = nullptr;
        qApp->removeEventFilter(this);
        m_window->setAcceptDrops(m_acceptedDrops);
    }

    bool FepControl() const override
    {
        TVrelEnviron environ;
        environ.Load();
        return environ.FEPControl;
    }

    // The handles follow an object whose text changed its size.
    void UpdateControls() override { m_window->View().RefreshModifiers(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A copy: the filter may end the edit and reset the hook while it runs.
        const std::function<bool(QObject*, QEvent*)> filter = m_filter;
        return filter && filter(watched, event);
    }

private:
    TScaffoldWindow* m_window;
    std::function<bool(QObject*, QEvent*)> m_filter;
    bool m_acceptedDrops = false;
};

} // namespace

void InstallScaffoldTextTool(TScaffoldWindow* window)
{
    new TScaffoldTextHost(window);
}
