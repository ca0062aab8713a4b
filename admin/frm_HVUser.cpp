#include "admin/frm_HVUser.h"

void TfrmHVUser::ShowUsersWindow(QWidget*, TdmHalvorn*) {}
