// The raw limit of the send path: the statements and procedure calls that
// one part needs, issued by a plain loop over the database layer with
// nothing else (no shaping, no connection tests, no logging, no pauses).
//
// Per batch: pkg_sms_send.getUnsendSms for up to 500 rows. Per row: the
// platform's send serial, the gateway's content id, the recipient and the
// text inserts, pkg_sms_send.sendArchive with the last-part flag.
#ifndef SPMORV_BENCH_SUPPORT_RAW_SEND_LOOP_H_
#define SPMORV_BENCH_SUPPORT_RAW_SEND_LOOP_H_

#include <cstdint>
#include <string>

namespace spmorv::bench {

// Opens its own two connections and moves rows until a fetch comes back
// empty. Returns the number of parts moved. Raises DbError.
int64_t RunRawSendLoop(const std::string& platform, const std::string& gateway,
                       int32_t channel_no, int32_t thread_no);

}  // namespace spmorv::bench

#endif  // SPMORV_BENCH_SUPPORT_RAW_SEND_LOOP_H_
