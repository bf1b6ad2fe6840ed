/*
 * Holds the shared main-window pointer, which starts as null.
 */
#include "MainWndPtr.h"

QWidget *MainWndPtr::s_ptr = nullptr;
