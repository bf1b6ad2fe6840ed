/*
 * Takes the heap-page step first, then exits with runProgram's result.
 */
#include "Startup.h"
#include "bvmesh/HeapPages.h"

int main(int argc, char** argv)
{
    bvmesh::restartWithLargeHeapPages(argv);
    return runProgram(argc, argv);
}
