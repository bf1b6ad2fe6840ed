// The program as built, ended by its test instead of a user: main's start-up
// with the program's own arguments, then, after the given time, a picture of
// the window and a close through the window. The questions of the close
// ("Save changes?") are answered "No" by this host; the program itself
// answers nothing for its user.
//
//   appmain_program_host <ms> <picture.png or -> [program arguments...]
//
// The host lies in the program folder the build makes (bin/), so it finds
// the engine, the installer data and the resource models as the program does.

#include "MainWindow.h"
#include "Startup.h"
#include "support/ProgramSteps.h"

#include "MsgDlg.h"

#include <QString>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <ms> <picture.png or -> [program arguments...]\n", argv[0]);
        return 2;
    }
    const int ms = std::atoi(argv[1]);
    const QString picture = QString::fromLocal8Bit(argv[2]);
    std::vector<char*> args{argv[0]};
    for (int i = 3; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    int count = int(args.size()) - 1;

    ScopedMsgResponder no([](const MsgRequest&) { return 1; });
    return runProgram(count, args.data(), [&](MainWindow& w) {
        QTimer::singleShot(ms, &w, [&w, picture] {
            if (picture != QLatin1String("-"))
                windowPicture(w).save(picture);
            w.close();
        });
    });
}
