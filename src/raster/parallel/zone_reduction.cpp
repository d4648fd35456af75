// Zone-record reductions; see zone_reduction.h.
#include "raster/parallel/zone_reduction.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace tavro {
namespace {

// The contiguous type of five doubles, released when the reduction ends.
class ZoneRecordType {
public:
  // The type is committed before any use and freed when the object leaves scope, on every return
  // path; copying is deleted so it is never freed twice.
  ZoneRecordType() {
    MPI_Type_contiguous(5, MPI_DOUBLE, &type_);
    MPI_Type_commit(&type_);
  }
  ~ZoneRecordType() { MPI_Type_free(&type_); }
  ZoneRecordType(const ZoneRecordType &) = delete;
  ZoneRecordType &operator=(const ZoneRecordType &) = delete;
  MPI_Datatype Get() const { return type_; }

private:
  MPI_Datatype type_ = MPI_DATATYPE_NULL;
};

// The contiguous type of one T made of 64-bit words (ExactZoneSums: nine,
// ExactSum: three).
template <class T> class WordsType {
public:
  WordsType() {
    // T must consist of whole 64-bit words; the type then moves its raw words, and the user
    // operation reads them back as T.
    static_assert(sizeof(T) % sizeof(std::uint64_t) == 0);
    MPI_Type_contiguous(static_cast<int>(sizeof(T) / sizeof(std::uint64_t)), MPI_UINT64_T, &type_);
    MPI_Type_commit(&type_);
  }
  ~WordsType() { MPI_Type_free(&type_); }
  WordsType(const WordsType &) = delete;
  WordsType &operator=(const WordsType &) = delete;
  MPI_Datatype Get() const { return type_; }

private:
  MPI_Datatype type_ = MPI_DATATYPE_NULL;
};

// A commutative user operation, released when the reduction ends.
class UserOperation {
public:
  // The operation is declared commutative, which lets MPI combine in any order; the additions done
  // by the operations here give the same bits in any grouping.
  explicit UserOperation(MPI_User_function *function) { MPI_Op_create(function, 1, &op_); }
  ~UserOperation() { MPI_Op_free(&op_); }
  UserOperation(const UserOperation &) = delete;
  UserOperation &operator=(const UserOperation &) = delete;
  MPI_Op Get() const { return op_; }

private:
  MPI_Op op_ = MPI_OP_NULL;
};

// inout[i] += in[i] for count elements of an exact type.
template <class T> void AddElements(const void *in, void *inout, int count) {
  // The words MPI hands over are reinterpreted as T, so T must be laid out as the words the type
  // sends.
  const auto *a = static_cast<const T *>(in);
  auto *b = static_cast<T *>(inout);
  for (int i = 0; i < count; ++i)
    b[i] += a[i];
}

int RecordCount(std::size_t size) {
  // A zone table holds at most 16000 zones; anything near INT_MAX is a caller fault.
  return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

// The exact sums of all processes onto rank 0 in place, cleared elsewhere.
template <class T>
void ReduceExactOntoRoot(std::span<T> sums, MPI_User_function *function, const Communicator &comm) {
  const WordsType<T> type;
  const UserOperation sum(function);
  const int count = RecordCount(sums.size());
  // Rank 0 reduces in place into its own sums; the others pass theirs as the send buffer, and
  // their receive buffer is not used, so nullptr is passed.
  if (comm.Rank() == 0) {
    MPI_Reduce(MPI_IN_PLACE, sums.data(), count, type.Get(), sum.Get(), 0, comm.Handle());
  } else {
    MPI_Reduce(sums.data(), nullptr, count, type.Get(), sum.Get(), 0, comm.Handle());
    // Cleared after sending, so the totals exist only on rank 0 and are not counted twice by a
    // later sum over processes.
    for (T &element : sums)
      element.Clear();
  }
}

} // namespace

void MPISumZonesOp(void *in, void *inout, int *count, MPI_Datatype *) {
  const auto *a = static_cast<const ZoneRecord *>(in);
  auto *b = static_cast<ZoneRecord *>(inout);
  // Only n, sx and RelCellSum of inout change; the other fields of inout keep their values.
  for (int i = 0; i < *count; ++i) {
    b[i].n += a[i].n;
    b[i].sx += a[i].sx;
    b[i].RelCellSum += a[i].RelCellSum;
  }
}

void MPISumFlowTimeZonesOp(void *in, void *inout, int *count, MPI_Datatype *) {
  const auto *a = static_cast<const ZoneRecord *>(in);
  auto *b = static_cast<ZoneRecord *>(inout);
  for (int i = 0; i < *count; ++i) {
    b[i].n += a[i].n;
    b[i].RelCellSum += a[i].RelCellSum;
    // sx is set to 0 on the accumulating record instead of being added.
    b[i].sx = 0.0;
  }
}

void MPIReduceZones(std::span<ZoneRecord> zones, long highestIndex, bool copyWeights,
                    const Communicator &comm) {
  // highestIndex + 1 is cut to the span: index 9 over 5 records reduces 5, index -1 reduces none.
  const auto records = zones.first(
      static_cast<std::size_t>(std::clamp(highestIndex + 1, 0L, static_cast<long>(zones.size()))));
  const ZoneRecordType type;
  const UserOperation sum(&MPISumZonesOp);
  std::vector<ZoneRecord> result(records.size()); // n, sx and RelCellSum start at 0
  // Only rank 0 receives into result; elsewhere it keeps its zeros, and the copy below turns the
  // reduced fields of those processes to 0.
  MPI_Reduce(records.data(), result.data(), RecordCount(records.size()), type.Get(), sum.Get(), 0,
             comm.Handle());
  for (std::size_t k = 0; k < records.size(); ++k) {
    records[k].n = result[k].n;
    records[k].sx = result[k].sx;
    // Without copyWeights, RelCellSum keeps this process's own value everywhere, rank 0 included.
    if (copyWeights)
      records[k].RelCellSum = result[k].RelCellSum;
  }
}

void MPISumExactZonesOp(void *in, void *inout, int *count, MPI_Datatype *) {
  // The exact type's own addition, element by element, so the reduction tree does not change the
  // bits.
  AddElements<ExactZoneSums>(in, inout, *count);
}

void MPIReduceExactZones(std::span<ExactZoneSums> sums, const Communicator &comm) {
  ReduceExactOntoRoot(sums, &MPISumExactZonesOp, comm);
}

void MPISumExactOp(void *in, void *inout, int *count, MPI_Datatype *) {
  AddElements<ExactSum>(in, inout, *count);
}

void MPIReduceExactSums(std::span<ExactSum> sums, const Communicator &comm) {
  ReduceExactOntoRoot(sums, &MPISumExactOp, comm);
}

namespace {

// The totals of all processes on every process, in place.
template <class T>
void AllReduceExact(std::span<T> sums, MPI_User_function *function, const Communicator &comm) {
  // In place on every process; each must pass the same count, or the reduction mismatches.
  const WordsType<T> type;
  const UserOperation sum(function);
  MPI_Allreduce(MPI_IN_PLACE, sums.data(), RecordCount(sums.size()), type.Get(), sum.Get(),
                comm.Handle());
}

} // namespace

void MPIAllReduceExactSums(std::span<ExactSum> sums, const Communicator &comm) {
  AllReduceExact(sums, &MPISumExactOp, comm);
}

void MPISumGridStatisticsOp(void *in, void *inout, int *count, MPI_Datatype *) {
  AddElements<GridStatistics>(in, inout, *count);
}

void MPIAllReduceGridStatistics(GridStatistics &statistics, const Communicator &comm) {
  // The statistics travel as a one-element span, the same path as a list of exact sums.
  AllReduceExact(std::span<GridStatistics>(&statistics, 1), &MPISumGridStatisticsOp, comm);
}

} // namespace tavro
