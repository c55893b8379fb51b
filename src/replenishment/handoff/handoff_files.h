// The names of the quotation hand-off, shared by the side that writes the
// files (the screen, the batch command) and the host's side that reads them.
#pragma once

namespace replenishment {

// The hand-off folder under the Windows folder.
inline constexpr const char* kHandoffFolder = "temp";
// The three files in it.
inline constexpr const char* kCnpjFile = "cnpj.xml";
inline constexpr const char* kItemPacketFile = "rep_item_ped.xml";
inline constexpr const char* kColourPacketFile = "rep_cor_ped.xml";

}  // namespace replenishment
