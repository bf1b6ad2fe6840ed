#pragma once

// Long work started for the user (the task thread with the threads it
// starts, and the engine process) runs below the GUI thread's CPU priority.
// A software OpenGL view draws on every core; without this a running task
// takes the cores a frame needs, and orbiting stutters. With idle cores the
// work runs as fast as before.
namespace background {

// How many steps of niceness background work lies below the program's main
// thread.
constexpr int kNiceIncrement = 10;

// Puts the calling thread at the background level: kNiceIncrement below the
// process's main thread (at most to the lowest). A thread already there or
// lower stays as it is, so background work that starts more background work
// (the task thread spawning the engine) does not sink further and starve
// when other programs keep the processors busy. Threads it starts
// afterwards, and programs it spawns, inherit the level; a thread cannot
// raise it again, so a spawn from a thread that must keep its priority is
// made from a thread of its own.
void lowerCurrentThread();

// The niceness of the calling thread.
int currentThreadNice();

// The niceness of the background level.
int backgroundNice();

}  // namespace background
