// The waybook component's interface, for calls by name.
#include "component_host.h"
#include "waybook/IContacts.h"

namespace host {

namespace {

// The object given must already be an IContacts, because a plain static cast checks nothing.
IContacts* C(nsISupports* p) { return static_cast<IContacts*>(p); }
// The index i is not checked here, and the returned pointer is valid only as long as the vector a
// lives.
const char* T(const std::vector<CallArg>& a, size_t i) { return a[i].text8.c_str(); }

}  // namespace

// Describes IContacts for calls by name: each entry pairs a method name with its argument kinds,
// its output kind and a call that unpacks the arguments in that order.
InterfaceDesc ContactsInterface() {
  using A = ArgKind;
  // Methods of kind R write their answer to out->result, and methods of kind X write it to
  // out->text.
  const auto R = OutKind::Result;
  const auto X = OutKind::Text;
  // The method list starts empty and is filled in below.
  InterfaceDesc d{"IContacts", IContacts::kIID, {}};
  d.methods = {
      {"ImportContacts", {A::Text8, A::Text8, A::Bool}, R,
       [](nsISupports* o, const std::vector<CallArg>& a, CallOutput* out) {
         // The third argument is declared Bool, so it arrives as its flag.
         return C(o)->ImportContacts(T(a, 0), T(a, 1), a[2].flag, &out->result);
       }},
      {"ExportContacts", {A::Text8, A::Text8}, R,
       [](nsISupports* o, const std::vector<CallArg>& a, CallOutput* out) {
         return C(o)->ExportContacts(T(a, 0), T(a, 1), &out->result);
       }},
      {"ImportTrack", {A::Text8, A::Text8, A::Text8}, R,
       [](nsISupports* o, const std::vector<CallArg>& a, CallOutput* out) {
         return C(o)->ImportTrack(T(a, 0), T(a, 1), T(a, 2), &out->result);
       }},
      {"ExportTrack", {A::Text8, A::Text8, A::Text8}, R,
       [](nsISupports* o, const std::vector<CallArg>& a, CallOutput* out) {
         return C(o)->ExportTrack(T(a, 0), T(a, 1), T(a, 2), &out->result);
       }},
      {"ReplaceTracks", {A::Text8, A::Text8}, R,
       [](nsISupports* o, const std::vector<CallArg>& a, CallOutput* out) {
         return C(o)->ReplaceTracks(T(a, 0), T(a, 1), &out->result);
       }},
      {"ReplaceTracksNew", {A::Text8, A::Text8}, R,
       [](nsISupports* o, const std::vector<CallArg>& a, CallOutput* out) {
         // This method takes the same argument kinds and gives the same output kind as
         // ReplaceTracks; only the method called differs.
         return C(o)->ReplaceTracksNew(T(a, 0), T(a, 1), &out->result);
       }},
      {"GetContactsSummary", {A::Text8}, X,
       [](nsISupports* o, const std::vector<CallArg>& a, CallOutput* out) {
         return C(o)->GetContactsSummary(T(a, 0), out->text);
       }},
      {"GetTrackList", {A::Text8}, X,
       [](nsISupports* o, const std::vector<CallArg>& a, CallOutput* out) {
         return C(o)->GetTrackList(T(a, 0), out->text);
       }},
      {"GetTrackListDated", {A::Text8}, X,
       [](nsISupports* o, const std::vector<CallArg>& a, CallOutput* out) {
         return C(o)->GetTrackListDated(T(a, 0), out->text);
       }},
      {"GetRouteList", {A::Text8}, X,
       [](nsISupports* o, const std::vector<CallArg>& a, CallOutput* out) {
         return C(o)->GetRouteList(T(a, 0), out->text);
       }},
      {"AddRoute", {A::Text16, A::Text8, A::Text8}, R,
       [](nsISupports* o, const std::vector<CallArg>& a, CallOutput* out) {
         // This is the only wide-text argument: a[0] is read as text16, matching the Text16 kind
         // declared first.
         return C(o)->AddRoute(a[0].text16.c_str(), T(a, 1), T(a, 2), &out->result);
       }},
      {"ExportRouteGpx", {A::Text8, A::Text8, A::Text8}, R,
       [](nsISupports* o, const std::vector<CallArg>& a, CallOutput* out) {
         // Like the track methods, this takes three 8-bit texts and answers in out->result.
         return C(o)->ExportRouteGpx(T(a, 0), T(a, 1), T(a, 2), &out->result);
       }},
  };
  return d;
}

}  // namespace host
