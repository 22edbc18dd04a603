// kovscan-mpi: kovscan as the ranks of an MPI job, started as
// mpirun -np N kovscan-mpi [the same arguments].
#include "driver/run.h"
#include "mpi/mpicontext.h"

int main(int argc, char** argv) {
  MpiContext job(&argc, &argv);
  return RunKovscan(argc, argv, job);
}
