// What a walk reports while it runs. progress/ implements it; the walkers
// know nothing of how progress is shown.
#ifndef DROVIKSCAN_SCAN_SCAN_OBSERVER_H_
#define DROVIKSCAN_SCAN_SCAN_OBSERVER_H_

namespace drovik {

class ScanObserver {
 public:
  // A match, with the path that goes to the found paths.
  virtual void Found(const char* path) = 0;
  // Once per entry a walk delivers, before anything else is done with it;
  // may end the process (CANCEL).
  virtual void Pump() = 0;
  // Every few milliseconds while the walk waits for a folder that another
  // thread is reading (a share that answers slowly): the view stays served
  // and CANCEL still acts. How often it comes depends on timing, so it is
  // none of the walk's own calls above; may end the process too.
  virtual void Waiting() {}

 protected:
  ~ScanObserver() = default;
};

}  // namespace drovik

#endif  // DROVIKSCAN_SCAN_SCAN_OBSERVER_H_
