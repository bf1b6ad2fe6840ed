#pragma once

// The one main window of a test process, made as the program makes it, in a
// home and temporary folder of its own, with the parameter check off.

#include "MainResources.h"
#include "MainWindow.h"

#include "ConfigMgr.h"
#include "PanelsResources.h"
#include "ToolkitResources.h"

#include <QApplication>
#include <QDir>
#include <QSize>
#include <QTemporaryDir>

inline MainWindow& processWindow(const char* program, QSize size)
{
    static QTemporaryDir root;
    static int argc = 1;
    static QByteArray name(program);
    static char* argv[] = {name.data(), nullptr};
    static MainWindow* w = [size] {
        qputenv("HOME", root.filePath("home").toUtf8());
        qputenv("TMPDIR", root.filePath("tmp").toUtf8());
        QDir().mkpath(root.filePath("home"));
        QDir().mkpath(root.filePath("tmp"));
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
        new QApplication(argc, argv);
        initToolkitResources();
        initMainResources();
        initPanelsResources();
        ConfigMgr::instance()->autoCheckParamUpdate = false;
        auto* made = new MainWindow();
        made->resize(size);
        made->show();
        return made;
    }();
    return *w;
}
