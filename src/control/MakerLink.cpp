/*
 * Strips the maker address's closing slash and asks the view to open the result.
 */
#include "control/MakerLink.h"

std::string MakerWebAddress() {
    std::string address = kMakerAddress;
    if (!address.empty() && address.back() == '/')
        address.pop_back();
    return address;
}

void OpenWebPage(FormView& view) { view.OpenWebAddress(MakerWebAddress()); }
