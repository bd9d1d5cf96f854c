// Jobs that the code under test submits where no job thread runs: the job
// manager's queues are made for the test (a submit into queues never made
// links the job nowhere, and it leaks), and whatever is left at the end is
// freed and the queues taken down again.
#pragma once

#include "host/job.h"
#include "tarnk/core/containers/queue.h"

namespace tarn_test {

class JobQueueForTest {
 public:
  JobQueueForTest() {
    tKVPROGMAN* m = Job_Manager();
    if (m->mainQueue.event) return;  // a job thread's queues: theirs
    made_ = KvQueueInitialize(&m->mainQueue) && KvQueueInitialize(&m->heldQueue);
  }
  ~JobQueueForTest() {
    tKVPROGMAN* m = Job_Manager();
    if (!made_) return;
    for (tKVQHEAD* q : {&m->mainQueue, &m->heldQueue})
      while (tKVQELM* e = KvQueueRemove(q, 0)) Job_Free(reinterpret_cast<tKVJOB*>(e));
    KvQueueDelete(&m->heldQueue);
    KvQueueDelete(&m->mainQueue);
    m->queued = m->held = 0;
  }
  JobQueueForTest(const JobQueueForTest&) = delete;
  JobQueueForTest& operator=(const JobQueueForTest&) = delete;

  // Each queued job run as the job thread and then the GUI thread would,
  // then freed (jobs it submits run too).
  void RunAll() {
    tKVPROGMAN* m = Job_Manager();
    while (tKVQELM* e = KvQueueRemove(&m->mainQueue, 0)) {
      auto* job = reinterpret_cast<tKVJOB*>(e);
      if (m->queued) --m->queued;
      job->result = job->run(job, 0);
      job->run(job, 1);
      Job_Free(job);
    }
  }

 private:
  bool made_ = false;
};

}  // namespace tarn_test
