// The password encoding of an uplink and the lost-connection test of a
// database error, per call, as the workers run them.
#include <benchmark/benchmark.h>

#include <string>

#include "common/db_error_type.h"
#include "common/encrypt.h"

namespace spmorv {
namespace {

void BM_EncryptPassword(benchmark::State& state) {
  const PasswordTables& tables = PasswordTables::Defaults();
  std::string password;
  for (int i = 0; i < state.range(0); ++i) password += static_cast<char>('0' + (i * 7 + 3) % 10);
  for (auto _ : state) benchmark::DoNotOptimize(TEncrypt::EncryptPassword(password, tables));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncryptPassword)->ArgName("digits")->Arg(6)->Arg(12);

// Messages as the database layer writes them.
void BM_IsConnectionLost(benchmark::State& state, std::string message) {
  for (auto _ : state) benchmark::DoNotOptimize(TDBErrorType::IsConnectionLost(message));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_IsConnectionLost, lost_session,
                  std::string("FATAL: terminating connection due to administrator command;"
                              "The connection has been lost (SQLSTATE 57P01, native 35)"));
BENCHMARK_CAPTURE(BM_IsConnectionLost, missing_table,
                  std::string("ERROR: relation \"tl_imt_sendlist\" does not exist; Error while "
                              "executing the query (SQLSTATE 42P01, native 7)"));
BENCHMARK_CAPTURE(BM_IsConnectionLost, long_message,
                  std::string(2000, 'x') + " (SQLSTATE 22001, native 7)");

}  // namespace
}  // namespace spmorv
