/*
 * Starts the whole application once inside a test process and gives tests the steps to drive it
 * and the means to compare results. The first call of roadWindow() prepares folders, environment,
 * resources and message handling, then keeps one window for all later calls; most helpers reach
 * the program through it. Modal dialogs block the click that opens them, so their helpers start a
 * timer first and work from inside the dialog's event loop. Checks go two ways: screenshots
 * compared pixel by pixel, and text lines describing the models of the scene.
 */
#include "RoadFixture.h"

#include "ConfigMgr.h"
#include "DeviceWgt.h"
#include "EditResources.h"
#include "GraphMgr.h"
#include "MainMenuBar.h"
#include "MainMenuBtn.h"
#include "MainResources.h"
#include "MainWindow.h"
#include "MaterialMenuWgt.h"
#include "MaterialPopup.h"
#include "MsgDlg.h"
#include "MultiComMgr.h"
#include "OverlayMenu.h"
#include "PathMgr.h"
#include "PrintChooseDlg.h"
#include "PanelsResources.h"
#include "SliceResources.h"
#include "SliceSettingWgt.h"
#include "ToolRules.h"
#include "ToolkitResources.h"
#include "UiStateMgr.h"

#include "graph/Model.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QGLWidget>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Returned for each message box from then on, until setMessageAnswer() changes it. It lives at
// file scope because the responder lambda captures nothing and reads it afresh for each box.
int g_answer = 0;


// The material as a user chooses it in the menu bar, out of the built-in
// packages the first start installs. A later start finds its remembered
// choice restored.
void chooseMaterial(MainWindow& window)
{
    // A remembered choice gets time to load before the menu is touched, so a restored material is
    // not chosen a second time.
    if (waitFor(materialReady, 1500))
        return;
    // A failure here is only printed: the window is still handed out, and a test that needs the
    // material has to notice its absence itself.
    const MaterialChoice c = chooseMaterialInMenuBar(*window.menuBar());
    if (!c.material)
        std::printf("no material offered in the menu bar\n");
    else if (!c.ready)
        std::printf("the chosen material was not loaded\n");
}

}  // namespace

QString roadDir()
{
    // Lives until the process ends and then removes its folder with everything in it. Files that a
    // later process must find therefore belong in a folder named by ROAD_DIR, which nothing here
    // deletes. The variable is read on the first call only; setting it afterwards changes nothing.
    static QTemporaryDir own;
    static const QString dir = qEnvironmentVariableIsSet("ROAD_DIR") ? qEnvironmentVariable("ROAD_DIR") : own.path();
    return dir;
}

std::vector<QString>& messages()
{
    // One list for the whole process, handed out by reference: entries of earlier steps stay in it
    // until a caller clears them.
    static std::vector<QString> seen;
    return seen;
}

void setMessageAnswer(int button) { g_answer = button; }

MainWindow& roadWindow()
{
    // QApplication keeps a reference to argc and the argv pointer for its whole life, so these are
    // static rather than locals of the lambda.
    static int argc = 1;
    static char name[] = "Solvandrel";
    static char* argv[] = {name, nullptr};
    // The lambda runs on the first call only. Nothing inside it may call roadWindow(), since
    // re-entering the initialisation of a static is undefined behaviour.
    static MainWindow* w = [] {
        for (const char* d : {"home", "tmp", "meshes", "projects", "work"})
            QDir().mkpath(roadDir() + "/" + d);
        // Set before the application object exists, so that code looking up the home or temporary
        // folder from here on lands in the test's folder and not in the real user's.
        qputenv("HOME", (roadDir() + "/home").toUtf8());
        qputenv("TMPDIR", (roadDir() + "/tmp").toUtf8());
        // Qt honours this attribute only when it is set before the application object is
        // constructed.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
        new QApplication(argc, argv);
        initToolkitResources();
        initMainResources();
        initPanelsResources();
        initEditResources();
        initSliceResources();
        // Installed before the window is built, so boxes raised during start-up are answered too.
        // Being static, it stays in force after the lambda returns; a plain local would end with
        // it. A box with one row is recorded as "title / text | name: value".
        static ScopedMsgResponder answer([](const MsgRequest& r) {
            QString line = r.title + " / " + r.text;
            for (const auto& row : r.rows)
                line += " | " + row.first + ": " + row.second;
            std::printf("message box: %s\n", qPrintable(line));
            messages().push_back(line);
            return g_answer;
        });
        // The parameter check of the first show stays on: it installs the
        // built-in material packages. The project runs no web service.
        ConfigMgr::instance()->autoCheckUpdate = false;
        auto* made = new MainWindow();
        made->resize(1400, 950);
        made->show();
        if (!QTest::qWaitForWindowExposed(made))
            std::printf("the main window was not exposed\n");
        // Takes the window as an argument because roadWindow() cannot be used until this
        // initialisation has finished.
        chooseMaterial(*made);
        QTest::qWait(100);
        return made;
    }();
    return *w;
}

bool withSlicePanel(const std::function<void(SliceSettingWgt&)>& steps)
{
    // The Slicing Settings button runs the panel as a modal dialog: the
    // steps run inside its event loop, and closing the panel ends it.
    bool ran = false;
    // Started before the click, which does not return while the dialog is open; only the dialog's
    // own event loop lets the timer fire.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The panel class has no meta-object of its own: found by its C++ type.
        SliceSettingWgt* panel = nullptr;
        for (QWidget* c : roadWindow().findChildren<QWidget*>())
            if (auto* p = dynamic_cast<SliceSettingWgt*>(c))
                panel = p;
        if (ran || !panel || !panel->isVisible())
            return;
        // Set, and the timer stopped, before the steps run: they may process events themselves,
        // and a further tick must not start them again.
        ran = true;
        poll.stop();
        steps(*panel);
        panel->close();
    });
    poll.start();
    clickTool(TbSliceSettings);
    poll.stop();
    return ran;
}

bool sendToFirstPrinter(QAbstractButton* send, int* offered, const QString& shot)
{
    // The printer choice is a modal dialog too, answered from its own loop.
    bool chosen = false;
    // Counts ticks on which the dialog shows an empty list. With 100 ms between ticks, the 21st
    // such tick rejects the dialog after about two seconds, which leaves printers time to appear.
    int tries = 0;
    QTimer chooser;
    chooser.setInterval(100);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<PrintChooseDlg*>(top);
            if (!dlg || !dlg->isVisible())
                continue;
            *offered = dlg->list()->count();
            if (*offered > 0 && !chosen) {
                // Marked before the click, so that later ticks finding the dialog still open do
                // not send twice. The count in offered is still refreshed on those ticks; if no
                // dialog ever shows, it keeps the caller's value.
                chosen = true;
                dlg->row(0)->setChecked(true);
                dlg->grab().save(QStringLiteral(ROAD_SHOT_DIR) + "/" + shot + ".png");
                click(dlg->sendButton());
            } else if (*offered == 0 && ++tries > 20) {
                dlg->reject();
            }
        }
    });
    chooser.start();
    QTest::mouseClick(send, Qt::LeftButton);
    chooser.stop();
    return chosen;
}

std::vector<Triangle> archTriangles()
{
    // Two legs under a slab: one closed outline in XZ extruded 12 mm along
    // Y, so the solid is manifold and the 18 mm span under the slab needs
    // supports.
    const QVector3D p[8] = {{0, 0, 0},  {6, 0, 0},  {6, 0, 10}, {24, 0, 10},
                            {24, 0, 0}, {30, 0, 0}, {30, 0, 16}, {0, 0, 16}};
    // Splits the eight-cornered outline into six triangles that cover the legs and slab but not
    // the opening. Their corner order does not matter, as add() settles the winding.
    const int cap[6][3] = {{0, 1, 2}, {0, 2, 7}, {7, 2, 3}, {7, 3, 6}, {3, 4, 5}, {3, 5, 6}};
    const QVector3D depth(0, 12, 0);
    std::vector<Triangle> t;
    // Swaps two corners when the triangle's normal points against the given outward direction, so
    // every face ends up wound outward.
    auto add = [&](QVector3D a, QVector3D b, QVector3D c, QVector3D outward) {
        if (QVector3D::dotProduct(QVector3D::crossProduct(b - a, c - a), outward) < 0)
            std::swap(b, c);
        t.push_back({a, b, c});
    };
    for (const auto& c : cap) {
        add(p[c[0]], p[c[1]], p[c[2]], {0, -1, 0});
        add(p[c[0]] + depth, p[c[1]] + depth, p[c[2]] + depth, {0, 1, 0});
    }
    // The outline runs counter-clockwise in (x, z), so (dz, -dx) points out.
    for (int i = 0; i < 8; ++i) {
        // For the slab's underside, from (6, 10) to (24, 10) in (x, z), out is (0, 0, -18):
        // straight down, away from the solid. The eight sides give 16 triangles, 28 with both
        // caps.
        const QVector3D a = p[i], b = p[(i + 1) % 8];
        const QVector3D out(b.z() - a.z(), 0, -(b.x() - a.x()));
        add(a, b, b + depth, out);
        add(a, b + depth, a + depth, out);
    }
    return t;
}

QString writeStl(const QString& name, const std::vector<Triangle>& triangles)
{
    return writeStlFile(roadDir() + "/meshes/" + name, triangles);
}

QString writeObj(const QString& name, const std::vector<Triangle>& triangles)
{
    // The meshes folder is made by roadWindow(), and opening a file does not create it, so the
    // window has to be started first, here as in writeStl().
    const QString path = roadDir() + "/meshes/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("# generated\n");
    for (const Triangle& t : triangles)
        for (const QVector3D& v : t)
            f.write(QString("v %1 %2 %3\n").arg(v.x()).arg(v.y()).arg(v.z()).toLatin1());
    // OBJ counts vertices from 1, and corners are written unshared, three per triangle: the first
    // face is 1 2 3, the second 4 5 6.
    for (size_t i = 0; i < triangles.size(); ++i)
        f.write(QString("f %1 %2 %3\n").arg(3 * i + 1).arg(3 * i + 2).arg(3 * i + 3).toLatin1());
    return path;
}

void dropFiles(const QStringList& paths)
{
    QWidget* target = roadWindow().view()->viewport();
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(QUrl::fromLocalFile(p));
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    // Qt passes the move and the drop on to the widget that accepted the enter event, so the three
    // must be sent in this order. sendEvent() returns after delivery, which is why the mime data
    // can be a local.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

void clickTool(int button) { click(roadWindow().overlayMenu()->toolButton(button)); }

void clickMode(int mode) { click(roadWindow().menuBar()->modeButton(mode)); }

void wheelView(QPoint at, int notches)
{
    QWidget* vp = roadWindow().view()->viewport();
    // One event per notch, as a real wheel sends: -3 gives three events of -120, and 0 sends
    // nothing.
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent e(QPointF(at), QPointF(vp->mapToGlobal(at)), QPoint(), QPoint(0, notches > 0 ? 120 : -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(vp, &e);
        QCoreApplication::processEvents();
    }
}

ModelPtrs models()
{
    ModelPtrs list;
    GraphMgr::instance()->getModelList(list);
    return list;
}

bool findModelPoint(const ModelPtr& model, QPoint& at)
{
    // Probes the view on a grid with hover picks, which leave the selection
    // (and so the open panels) alone; the click itself is the caller's.
    GraphMgr* g = GraphMgr::instance();
    QWidget* vp = roadWindow().view()->viewport();
    // Widget rows count from the top while the pick counts from the bottom, hence the flipped y.
    auto hits = [&](int x, int y) {
        return g->pointPick(x, vp->height() - y, true) && model->isHovered();
    };
    bool found = false;
    // A coarse grid first for speed, then a finer one for models that slip between its points.
    // Even at step 9 the neighbours 6 pixels away stay inside the view. If both fail, the caller's
    // point is left untouched.
    for (int step : {24, 9}) {
        for (int y = step; y < vp->height() - step && !found; y += step) {
            for (int x = step; x < vp->width() - step && !found; x += step) {
                // Leave the orientation cube in the upper right alone.
                if (x > vp->width() - 360 && y < 260)
                    continue;
                // Points under the tool column or an open panel take no click.
                if (QWidget* over = roadWindow().overlayMenu()->childAt(x, y))
                    if (over->isVisible())
                        continue;
                // A point well inside the model: its neighbours hit too.
                if (hits(x, y) && hits(x + 6, y) && hits(x - 6, y) && hits(x, y + 6) && hits(x, y - 6)) {
                    at = QPoint(x, y);
                    found = true;
                }
            }
        }
        if (found)
            break;
    }
    // Ends on a pick in the corner, so that the hover state left behind is not that of the last
    // probe.
    g->pointPick(0, 0, true);
    return found;
}

QRect viewRect()
{
    MainWindow& w = roadWindow();
    QWidget* vp = w.view()->viewport();
    // In window coordinates, which match the pixels of screenshot() as long as the picture has the
    // window's size.
    return QRect(vp->mapTo(&w, QPoint(0, 0)), vp->size());
}

QImage screenshot(const QString& name)
{
    MainWindow& w = roadWindow();
    QTest::qWait(120);
    auto* gl = qobject_cast<QGLWidget*>(w.view()->viewport());
    gl->update();
    QTest::qWait(60);
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(w.winId()).toImage();
    // Without a usable screen picture of the window's exact size, the image is put together by
    // hand. The framebuffer covers the whole view area, so the overlay menu has to be painted
    // again after it.
    if (shot.isNull() || shot.size() != w.size()) {
        shot = w.grab().toImage();
        QPainter p(&shot);
        p.drawImage(gl->mapTo(&w, QPoint(0, 0)), gl->grabFrameBuffer());
        p.drawImage(gl->mapTo(&w, QPoint(0, 0)), w.overlayMenu()->grab().toImage());
    }
    shot = shot.convertToFormat(QImage::Format_RGB32);
    const QString dir = QStringLiteral(ROAD_SHOT_DIR);
    QDir().mkpath(dir);
    shot.save(dir + "/" + name + ".png");
    return shot;
}

int changedPixels(const QImage& shot, const QImage& reference)
{
    // Clipped to both images, so pixel() is never asked for a point outside either.
    const QRect r = viewRect().intersected(shot.rect()).intersected(reference.rect());
    int changed = 0;
    // Looks at every second pixel in both directions, so the count is about a quarter of the real
    // number. Comparable counts need the same window size.
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) {
            const QRgb a = shot.pixel(x, y), b = reference.pixel(x, y);
            const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            // Tolerates small shading differences: 8 in each channel sums to 24 and passes as
            // equal, 9 in each sums to 27 and counts.
            if (d > 24)
                ++changed;
        }
    return changed;
}

int colourCount(const QImage& img, const QRect& area)
{
    QSet<QRgb> colours;
    const QRect r = area.intersected(img.rect());
    // Samples like changedPixels(), so a colour found only on skipped pixels is missed.
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            colours.insert(img.pixel(x, y));
    return colours.size();
}

int colourCount(QWidget* widget)
{
    const QImage img = widget->grab().toImage();
    return colourCount(img, img.rect());
}

QStringList sceneSummary()
{
    QStringList lines;
    for (const ModelPtr& m : models()) {
        const bvmesh::Matrix4 t = m->fullTransformedMatrix();
        QString line = QString::fromStdString(m->name());
        // Only the upper three rows of the matrix are written, 12 numbers with three decimals
        // each.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                line += QString(" %1").arg(double(t.m[r][c]), 0, 'f', 3);
        line += QString(" supports=%1 raft=%2 holes=%3 labels=%4")
                    .arg(m->supports().size())
                    .arg(m->supportRaft() ? 1 : 0)
                    .arg(m->holes().size())
                    .arg(m->fontModels().size());
        lines.append(line);
    }
    // Makes the result independent of the order in which the scene lists its models, as
    // sameScene() compares line by line.
    lines.sort();
    return lines;
}

bool sameScene(const QStringList& a, const QStringList& b, QString* why)
{
    if (a.size() != b.size()) {
        *why = QString("%1 models, expected %2").arg(b.size()).arg(a.size());
        return false;
    }
    for (int i = 0; i < a.size(); ++i) {
        const QStringList x = a[i].split(' '), y = b[i].split(' ');
        bool same = x.size() == y.size();
        for (int k = 0; same && k < x.size(); ++k) {
            bool okx = false, oky = false;
            const double vx = x[k].toDouble(&okx), vy = y[k].toDouble(&oky);
            // Words that both read as numbers may differ by less than 0.02, so 12.000 matches
            // 12.015 but not 12.030; this absorbs rounding from saving and reopening. Others, such
            // as "supports=2", must be identical.
            same = okx && oky ? std::fabs(vx - vy) < 0.02 : x[k] == y[k];
        }
        if (!same) {
            *why = "expected: " + a[i] + "\n     got: " + b[i];
            return false;
        }
    }
    return true;
}

int connectInDevicePanel(unsigned short port)
{
    DeviceWgt* panel = roadWindow().menuBar()->deviceWgt();
    panel->addressEdit()->setIp(QStringLiteral("127.0.0.1"));
    panel->addressEdit()->setPort(QString::number(port));
    panel->connectButton()->click();
    int id = -1;
    // Asked right after the click with no waiting between, so the connection must stand by the
    // time click() returns; otherwise the result is -1.
    return MultiComMgr::instance()->isConnected(QStringLiteral("127.0.0.1"), port, id) ? id : -1;
}
