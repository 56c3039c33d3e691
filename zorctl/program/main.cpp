/*
 * Entry point: hands the whole run to RunZorctl, whose code becomes the exit status.
 */
#include "zorctl/program/zorctl_program.h"

int main(int argc, char** argv) {
    return RunZorctl(argc, argv);
}
