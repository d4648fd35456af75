/* Counts the MPI traffic of one process: collectives by kind, point-to-point
 * messages and bytes, MPI-IO operations and bytes. Loaded into a program with
 * LD_PRELOAD (the catchment bench does it with --count-mpi); at MPI_Finalize
 * every process writes its counts to $MPI_COUNTS_DIR/mpi_counts_<rank>.json.
 *
 * Each counted call is defined twice, as MPI_<name> and PMPI_<name>: a program
 * that calls MPI directly reaches MPI_<name>, and a program that already
 * replaces a call through the profiling interface (the model replaces the
 * blocking calls to choose how it waits) calls PMPI_<name> or a non-blocking
 * twin, which this library defines as well. Both count and then call the MPI
 * library's own PMPI_<name>, found past this library, so a call is counted
 * once whichever way it comes in. A non-blocking collective counts as its
 * blocking kind: it synchronises the processes all the same.
 *
 * A preloaded library has no object to hang its counters on: they are this
 * file's static table, updated atomically. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <mpi.h>
#include <stdio.h>
#include <stdlib.h>

/* Kind indexes calls, bytes and kNames alike, and the JSON lists the kinds in this order. A new
   kind goes before KINDS, which must stay last because it sizes the arrays, and it needs a name at
   the same position in kNames, or every later name labels the wrong counters. */
enum Kind {
  ALLREDUCE,
  REDUCE,
  BCAST,
  GATHER,
  GATHERV,
  SCATTER,
  SCATTERV,
  ALLGATHER,
  ALLGATHERV,
  ALLTOALL,
  ALLTOALLV,
  BARRIER,
  SCAN,
  EXSCAN,
  REDUCE_SCATTER,
  COMM_CREATE,
  ONE_PROCESS,
  SEND,
  RECV,
  FILE_OPEN,
  FILE_CLOSE,
  FILE_WRITE,
  FILE_READ,
  FILE_OTHER,
  KINDS
};

/* Kinds up to COMM_CREATE are collectives; the bench reads these names. A
 * collective on a communicator of one process (MPI-IO's own inside the open
 * and close of a file that one process writes) synchronises nothing: it
 * counts as ONE_PROCESS, not as its kind. */
static const char *const kNames[KINDS] = {
    "Allreduce", "Reduce",    "Bcast",          "Gather",      "Gatherv",     "Scatter",
    "Scatterv",  "Allgather", "Allgatherv",     "Alltoall",    "Alltoallv",   "Barrier",
    "Scan",      "Exscan",    "Reduce_scatter", "Comm_create", "One_process", "Send",
    "Recv",      "File_open", "File_close",     "File_write",  "File_read",   "File_other"};

/* calls[k] is the number of calls of kind k and bytes[k] is their summed bytes. Both start at zero
   as statics, change only through Count, and are read once by WriteCounts. */
static long long calls[KINDS];
static long long bytes[KINDS];
/* Set by the first WriteCounts, so a second Finalize does not rewrite the file. */
static int written;

/* Relaxed atomic adds keep increments from threads that call MPI at the same time from being lost.
   No ordering with other memory is needed, because each counter stands alone and is read only at
   the end. */
static void Count(enum Kind kind, long long moved) {
  __atomic_fetch_add(&calls[kind], 1, __ATOMIC_RELAXED);
  __atomic_fetch_add(&bytes[kind], moved, __ATOMIC_RELAXED);
}

/* Returns count times the type's size in bytes, or 0 for a count of zero or less, a null type, or
   a failing Type_size. For example, 1000 elements of an 8-byte MPI_DOUBLE give 8000. The product
   is a long long, so callers widen before multiplying by a process count. */
static long long Bytes(long long count, MPI_Datatype type) {
  int size = 0;
  if (count <= 0 || type == MPI_DATATYPE_NULL || PMPI_Type_size(type, &size) != MPI_SUCCESS)
    return 0;
  return count * size;
}

/* n starts at 1, and that is the value returned if the call leaves it unset. That case then counts
   as ONE_PROCESS in Collective. PMPI_Comm_size is not defined here, so it reaches the MPI library
   uncounted. */
static int Processes(MPI_Comm comm) {
  int n = 1;
  PMPI_Comm_size(comm, &n);
  return n;
}

/* An Allreduce of 10 doubles on a communicator of one process adds 1 to calls[ONE_PROCESS] and 80
   to bytes[ONE_PROCESS]. The same call on 4 processes adds them to ALLREDUCE instead. */
static void Collective(enum Kind kind, MPI_Comm comm, long long moved) {
  Count(Processes(comm) > 1 ? kind : ONE_PROCESS, moved);
}

/* r starts at 0 for the same reason that n starts at 1 in Processes. */
static int Rank(MPI_Comm comm) {
  int r = 0;
  PMPI_Comm_rank(comm, &r);
  return r;
}

/* Reads the first communicator-size entries of counts, so the array must have at least that many
   entries, as MPI requires of a v-collective's counts. Summing in a long long keeps many int
   counts from overflowing. For example, {3, 5, 2} on 3 processes gives 10. */
static long long Sum(const int *counts, MPI_Comm comm) {
  long long sum = 0;
  const int n = Processes(comm);
  for (int i = 0; i < n; ++i)
    sum += counts[i];
  return sum;
}

/* A gather's or scatter's root moves the whole buffer, the others their part;
 * the arguments of the other side are not significant (and not read). */
static long long GatherBytes(int sn, MPI_Datatype st, int rn, MPI_Datatype rt, int root,
                             MPI_Comm c) {
  /* The root of 4 processes that gathers rn = 100 doubles from each counts 100 * 4 * 8 = 3200
     bytes, and a non-root that sends sn = 100 doubles counts 800. The cast happens before the
     multiplication so that int cannot overflow. */
  return Rank(c) == root ? Bytes((long long)rn * Processes(c), rt) : Bytes(sn, st);
}

static long long ScatterBytes(int sn, MPI_Datatype st, int rn, MPI_Datatype rt, int root,
                              MPI_Comm c) {
  /* This mirrors GatherBytes: the root sends sn elements to each process, and every other process
     counts only the part it receives. */
  return Rank(c) == root ? Bytes((long long)sn * Processes(c), st) : Bytes(rn, rt);
}

static long long VariableBytes(const int counts[], MPI_Datatype rootType, int own,
                               MPI_Datatype ownType, int root, MPI_Comm c) {
  /* Gatherv passes its receive counts and receive type as the root side and its send count and
     type as its own side. Scatterv passes them the other way round. The counts array is summed
     only at the root, the one process where MPI requires it to be valid. */
  return Rank(c) == root ? Bytes(Sum(counts, c), rootType) : Bytes(own, ownType);
}

/* RTLD_NEXT, which needs _GNU_SOURCE, searches only the objects loaded after this one. So "PMPI_x"
   resolves to the MPI library's definition and not to this library's own PMPI_x, which would call
   itself. If no such symbol exists, the call cannot be forwarded, and the process aborts. */
static void *Real(const char *name) {
  void *f = dlsym(RTLD_NEXT, name);
  if (f == NULL) {
    fprintf(stderr, "mpi_counts: %s not found in the MPI library\n", name);
    abort();
  }
  return f;
}

/* MPI_<name> and PMPI_<name> of one call: count, then the library's own. */
#define COUNTED(name, params, args, counting)                                                      \
  static int Counted_##name params {                                                               \
    static int(*real) params;                                                                      \
    if (real == NULL)                                                                              \
      *(void **)&real = Real("PMPI_" #name);                                                       \
    counting;                                                                                      \
    return real args;                                                                              \
  }                                                                                                \
  int MPI_##name params { return Counted_##name args; }                                            \
  int PMPI_##name params { return Counted_##name args; }

/* ------------------------------------------------------------ collectives */
COUNTED(Allreduce, (const void *s, void *r, int n, MPI_Datatype t, MPI_Op o, MPI_Comm c),
        (s, r, n, t, o, c), Collective(ALLREDUCE, c, Bytes(n, t)))
COUNTED(Iallreduce,
        (const void *s, void *r, int n, MPI_Datatype t, MPI_Op o, MPI_Comm c, MPI_Request *q),
        (s, r, n, t, o, c, q), Collective(ALLREDUCE, c, Bytes(n, t)))
COUNTED(Reduce, (const void *s, void *r, int n, MPI_Datatype t, MPI_Op o, int root, MPI_Comm c),
        (s, r, n, t, o, root, c), Collective(REDUCE, c, Bytes(n, t)))
COUNTED(Ireduce,
        (const void *s, void *r, int n, MPI_Datatype t, MPI_Op o, int root, MPI_Comm c,
         MPI_Request *q),
        (s, r, n, t, o, root, c, q), Collective(REDUCE, c, Bytes(n, t)))
COUNTED(Bcast, (void *b, int n, MPI_Datatype t, int root, MPI_Comm c), (b, n, t, root, c),
        Collective(BCAST, c, Bytes(n, t)))
COUNTED(Ibcast, (void *b, int n, MPI_Datatype t, int root, MPI_Comm c, MPI_Request *q),
        (b, n, t, root, c, q), Collective(BCAST, c, Bytes(n, t)))
COUNTED(Barrier, (MPI_Comm c), (c), Collective(BARRIER, c, 0))
COUNTED(Ibarrier, (MPI_Comm c, MPI_Request *q), (c, q), Collective(BARRIER, c, 0))
COUNTED(Gather,
        (const void *s, int sn, MPI_Datatype st, void *r, int rn, MPI_Datatype rt, int root,
         MPI_Comm c),
        (s, sn, st, r, rn, rt, root, c),
        Collective(GATHER, c, GatherBytes(sn, st, rn, rt, root, c)))
COUNTED(Igather,
        (const void *s, int sn, MPI_Datatype st, void *r, int rn, MPI_Datatype rt, int root,
         MPI_Comm c, MPI_Request *q),
        (s, sn, st, r, rn, rt, root, c, q),
        Collective(GATHER, c, GatherBytes(sn, st, rn, rt, root, c)))
COUNTED(Gatherv,
        (const void *s, int sn, MPI_Datatype st, void *r, const int rn[], const int at[],
         MPI_Datatype rt, int root, MPI_Comm c),
        (s, sn, st, r, rn, at, rt, root, c),
        Collective(GATHERV, c, VariableBytes(rn, rt, sn, st, root, c)))
COUNTED(Scatter,
        (const void *s, int sn, MPI_Datatype st, void *r, int rn, MPI_Datatype rt, int root,
         MPI_Comm c),
        (s, sn, st, r, rn, rt, root, c),
        Collective(SCATTER, c, ScatterBytes(sn, st, rn, rt, root, c)))
COUNTED(Iscatter,
        (const void *s, int sn, MPI_Datatype st, void *r, int rn, MPI_Datatype rt, int root,
         MPI_Comm c, MPI_Request *q),
        (s, sn, st, r, rn, rt, root, c, q),
        Collective(SCATTER, c, ScatterBytes(sn, st, rn, rt, root, c)))
COUNTED(Scatterv,
        (const void *s, const int sn[], const int at[], MPI_Datatype st, void *r, int rn,
         MPI_Datatype rt, int root, MPI_Comm c),
        (s, sn, at, st, r, rn, rt, root, c),
        Collective(SCATTERV, c, VariableBytes(sn, st, rn, rt, root, c)))
COUNTED(Iscatterv,
        (const void *s, const int sn[], const int at[], MPI_Datatype st, void *r, int rn,
         MPI_Datatype rt, int root, MPI_Comm c, MPI_Request *q),
        (s, sn, at, st, r, rn, rt, root, c, q),
        Collective(SCATTERV, c, VariableBytes(sn, st, rn, rt, root, c)))
COUNTED(Allgather,
        (const void *s, int sn, MPI_Datatype st, void *r, int rn, MPI_Datatype rt, MPI_Comm c),
        (s, sn, st, r, rn, rt, c), Collective(ALLGATHER, c, Bytes((long long)rn *Processes(c), rt)))
COUNTED(Iallgather,
        (const void *s, int sn, MPI_Datatype st, void *r, int rn, MPI_Datatype rt, MPI_Comm c,
         MPI_Request *q),
        (s, sn, st, r, rn, rt, c, q),
        Collective(ALLGATHER, c, Bytes((long long)rn *Processes(c), rt)))
COUNTED(Allgatherv,
        (const void *s, int sn, MPI_Datatype st, void *r, const int rn[], const int at[],
         MPI_Datatype rt, MPI_Comm c),
        (s, sn, st, r, rn, at, rt, c), Collective(ALLGATHERV, c, Bytes(Sum(rn, c), rt)))
COUNTED(Alltoall,
        (const void *s, int sn, MPI_Datatype st, void *r, int rn, MPI_Datatype rt, MPI_Comm c),
        (s, sn, st, r, rn, rt, c), Collective(ALLTOALL, c, Bytes((long long)sn *Processes(c), st)))
COUNTED(Alltoallv,
        (const void *s, const int sn[], const int sat[], MPI_Datatype st, void *r, const int rn[],
         const int rat[], MPI_Datatype rt, MPI_Comm c),
        (s, sn, sat, st, r, rn, rat, rt, c), Collective(ALLTOALLV, c, Bytes(Sum(sn, c), st)))
COUNTED(Ialltoall,
        (const void *s, int sn, MPI_Datatype st, void *r, int rn, MPI_Datatype rt, MPI_Comm c,
         MPI_Request *q),
        (s, sn, st, r, rn, rt, c, q),
        Collective(ALLTOALL, c, Bytes((long long)sn *Processes(c), st)))
COUNTED(Ialltoallv,
        (const void *s, const int sn[], const int sat[], MPI_Datatype st, void *r, const int rn[],
         const int rat[], MPI_Datatype rt, MPI_Comm c, MPI_Request *q),
        (s, sn, sat, st, r, rn, rat, rt, c, q), Collective(ALLTOALLV, c, Bytes(Sum(sn, c), st)))
COUNTED(Scan, (const void *s, void *r, int n, MPI_Datatype t, MPI_Op o, MPI_Comm c),
        (s, r, n, t, o, c), Collective(SCAN, c, Bytes(n, t)))
COUNTED(Exscan, (const void *s, void *r, int n, MPI_Datatype t, MPI_Op o, MPI_Comm c),
        (s, r, n, t, o, c), Collective(EXSCAN, c, Bytes(n, t)))
COUNTED(Reduce_scatter_block, (const void *s, void *r, int n, MPI_Datatype t, MPI_Op o, MPI_Comm c),
        (s, r, n, t, o, c), Collective(REDUCE_SCATTER, c, Bytes((long long)n *Processes(c), t)))
COUNTED(Reduce_scatter,
        (const void *s, void *r, const int n[], MPI_Datatype t, MPI_Op o, MPI_Comm c),
        (s, r, n, t, o, c), Collective(REDUCE_SCATTER, c, Bytes(Sum(n, c), t)))
COUNTED(Comm_dup, (MPI_Comm c, MPI_Comm *out), (c, out), Collective(COMM_CREATE, c, 0))
COUNTED(Comm_split, (MPI_Comm c, int colour, int key, MPI_Comm *out), (c, colour, key, out),
        Collective(COMM_CREATE, c, 0))
COUNTED(Comm_split_type, (MPI_Comm c, int type, int key, MPI_Info info, MPI_Comm *out),
        (c, type, key, info, out), Collective(COMM_CREATE, c, 0))
COUNTED(Comm_create, (MPI_Comm c, MPI_Group g, MPI_Comm *out), (c, g, out),
        Collective(COMM_CREATE, c, 0))

/* ------------------------------------------------------- point to point */
COUNTED(Send, (const void *b, int n, MPI_Datatype t, int to, int tag, MPI_Comm c),
        (b, n, t, to, tag, c), Count(SEND, Bytes(n, t)))
COUNTED(Ssend, (const void *b, int n, MPI_Datatype t, int to, int tag, MPI_Comm c),
        (b, n, t, to, tag, c), Count(SEND, Bytes(n, t)))
COUNTED(Isend, (const void *b, int n, MPI_Datatype t, int to, int tag, MPI_Comm c, MPI_Request *q),
        (b, n, t, to, tag, c, q), Count(SEND, Bytes(n, t)))
COUNTED(Issend, (const void *b, int n, MPI_Datatype t, int to, int tag, MPI_Comm c, MPI_Request *q),
        (b, n, t, to, tag, c, q), Count(SEND, Bytes(n, t)))
/* Receives count the bytes the buffer offers: what arrives is at most that. */
COUNTED(Recv, (void *b, int n, MPI_Datatype t, int from, int tag, MPI_Comm c, MPI_Status *st),
        (b, n, t, from, tag, c, st), Count(RECV, Bytes(n, t)))
COUNTED(Irecv, (void *b, int n, MPI_Datatype t, int from, int tag, MPI_Comm c, MPI_Request *q),
        (b, n, t, from, tag, c, q), Count(RECV, Bytes(n, t)))
COUNTED(Sendrecv,
        (const void *s, int sn, MPI_Datatype st, int to, int stag, void *r, int rn, MPI_Datatype rt,
         int from, int rtag, MPI_Comm c, MPI_Status *status),
        (s, sn, st, to, stag, r, rn, rt, from, rtag, c, status),
        (Count(SEND, Bytes(sn, st)), Count(RECV, Bytes(rn, rt))))

/* ------------------------------------------------------------ MPI-IO */
COUNTED(File_open, (MPI_Comm c, const char *name, int mode, MPI_Info info, MPI_File *f),
        (c, name, mode, info, f), Count(FILE_OPEN, 0))
COUNTED(File_close, (MPI_File * f), (f), Count(FILE_CLOSE, 0))
#define FILE_TRANSFER(name, kind, constness)                                                       \
  COUNTED(name,                                                                                    \
          (MPI_File f, MPI_Offset at, constness void *b, int n, MPI_Datatype t, MPI_Status *st),   \
          (f, at, b, n, t, st), Count(kind, Bytes(n, t)))
#define FILE_STREAM(name, kind, constness)                                                         \
  COUNTED(name, (MPI_File f, constness void *b, int n, MPI_Datatype t, MPI_Status *st),            \
          (f, b, n, t, st), Count(kind, Bytes(n, t)))
FILE_TRANSFER(File_write_at, FILE_WRITE, const)
FILE_TRANSFER(File_write_at_all, FILE_WRITE, const)
FILE_TRANSFER(File_read_at, FILE_READ, )
FILE_TRANSFER(File_read_at_all, FILE_READ, )
FILE_STREAM(File_write, FILE_WRITE, const)
FILE_STREAM(File_write_all, FILE_WRITE, const)
FILE_STREAM(File_read, FILE_READ, )
FILE_STREAM(File_read_all, FILE_READ, )
COUNTED(File_set_size, (MPI_File f, MPI_Offset size), (f, size), Count(FILE_OTHER, 0))
COUNTED(File_set_view,
        (MPI_File f, MPI_Offset at, MPI_Datatype e, MPI_Datatype t, const char *rep, MPI_Info i),
        (f, at, e, t, rep, i), Count(FILE_OTHER, 0))
COUNTED(File_sync, (MPI_File f), (f), Count(FILE_OTHER, 0))

/* ------------------------------------------------------------ the end */
/* The process's own reads and writes through the system (/proc/self/io):
 * the text files that one process writes with C stdio pass no MPI call. */
static void WriteSystemIo(FILE *out) {
  /* /proc/self/io exists on Linux. If it cannot be opened, the object is written as an empty {},
     so the file stays valid JSON. */
  FILE *io = fopen("/proc/self/io", "r");
  /* sep is empty before the first pair and ", " after it, so no comma precedes the first key or
     trails the last. */
  const char *sep = "";
  fprintf(out, "\"system_io\": {");
  if (io != NULL) {
    char key[64];
    long long value = 0;
    /* Each line has the form "name: value". %63[^:] stops at the colon and fits key[64], and the
       trailing space in the format also consumes the newline. So the line "rchar: 12345" becomes
       "rchar": 12345. The loop ends at end of file or at the first line that does not match. */
    while (fscanf(io, "%63[^:]: %lld ", key, &value) == 2) {
      fprintf(out, "%s\"%s\": %lld", sep, key, value);
      sep = ", ";
    }
    fclose(io);
  }
  fprintf(out, "}");
}

/* This runs in Finalize's counting step, before the library's PMPI_Finalize, so Rank and Processes
   can still query MPI_COMM_WORLD. */
static void WriteCounts(void) {
  if (written)
    return;
  /* written is set before the directory check, so a missing MPI_COUNTS_DIR is reported only once. */
  written = 1;
  const char *folder = getenv("MPI_COUNTS_DIR");
  /* An unset or empty variable writes no file; the program itself goes on normally. */
  if (folder == NULL || folder[0] == '\0') {
    fprintf(stderr, "mpi_counts: MPI_COUNTS_DIR is not set, the counts are not written\n");
    return;
  }
  /* Each process uses its rank in MPI_COMM_WORLD, so each writes its own file name. */
  const int rank = Rank(MPI_COMM_WORLD), processes = Processes(MPI_COMM_WORLD);
  char path[4096];
  snprintf(path, sizeof path, "%s/mpi_counts_%d.json", folder, rank);
  FILE *out = fopen(path, "w");
  if (out == NULL) {
    fprintf(stderr, "mpi_counts: cannot write %s\n", path);
    return;
  }
  /* collectives_up_to names the last collective kind, "Comm_create". A reader can therefore tell
     collectives from other kinds by their position in "calls". */
  fprintf(out, "{\"rank\": %d, \"processes\": %d, \"collectives_up_to\": \"%s\", \"calls\": {",
          rank, processes, kNames[COMM_CREATE]);
  /* Each kind becomes a pair [calls, bytes], for example "Allreduce": [12, 960]. The k ? test
     leaves the comma off the first pair. */
  for (int k = 0; k < KINDS; ++k)
    fprintf(out, "%s\"%s\": [%lld, %lld]", k ? ", " : "", kNames[k], calls[k], bytes[k]);
  /* The output closes "calls", appends "system_io", then closes the top object, as in {"rank": 0,
     …, "calls": {…}, "system_io": {…}}. */
  fprintf(out, "}, ");
  WriteSystemIo(out);
  fprintf(out, "}\n");
  /* fclose flushes the buffered text, so a write error can first show up here. */
  if (fclose(out) != 0)
    fprintf(stderr, "mpi_counts: cannot write %s\n", path);
}

/* Finalize counts nothing in the table: its counting step writes the file, and then the library's
   PMPI_Finalize runs. */
COUNTED(Finalize, (void), (), WriteCounts())
