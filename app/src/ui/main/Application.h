#pragma once

#include <QApplication>
#include <QString>

#include <functional>

class QEvent;

// The application object: the interface font of the configured language,
// the global style sheet (rebuilt on font-size and language changes), files
// opened from the desktop and quit requests.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    void updateFont();
    static QString styleSheet(int h);
    QString fontStyleSheet();

    // The font file and family of a language code.
    static QString fontFileFor(const QString& language);
    static QString fontFamilyFor(const QString& language);
    // Control height of the style sheet for a font-size level.
    static int controlHeight(int level);

    // Runs before a quit request (the session manager's at logout, or the
    // one that follows the last window's close) is handled.
    void setQuitRequestHandler(std::function<void()> handler) { m_quitRequest = std::move(handler); }

public slots:
    void updateStyleSheet();

protected:
    bool event(QEvent* e) override;

private:
    std::function<void()> m_quitRequest;
};

// What the program sets before the application object exists: desktop
// OpenGL 2.1 in the compatibility profile, one share context for the task
// thread's and the 3D view's contexts, and the compiled-in resources.
void prepareApplication();

// The fatal start-up report: a critical message box.
QString tryTs(int id, const char* fallback);
void onException(const std::exception* e);
