#pragma once
// The rows both message boxes are built from, and the rule that their three
// buttons end the box with 0, 1 and 2.
#include <initializer_list>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

// The widgets side by side, centred.
QHBoxLayout *msgCentredRow(std::initializer_list<QWidget *> widgets, int spacing);
// The buttons at the right, third leftmost.
QHBoxLayout *msgButtonRow(QPushButton &third, QPushButton &second, QPushButton &first);
void msgConnectButtons(QDialog *box, QPushButton &first, QPushButton &second, QPushButton &third);
