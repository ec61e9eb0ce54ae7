// vor: the archiver's entry point.
#include "vor/driver/run_driver.h"

int main(int argc, char** argv) {
  vor::run_vor(argc, argv);
}
