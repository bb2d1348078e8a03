/*
 * Fills a host string through its own Assign and reads it back through Data and Length;
 * PR_UINT32_MAX means the text runs to its NUL.
 */
#include "nsStringAPI.h"

nsresult NS_StringSetData(nsAString& str, const PRUnichar* data, PRUint32 length) {
  if (!data) {
    str.Assign(u"", 0);
    return NS_OK;
  }
  size_t n = length;
  if (length == PR_UINT32_MAX) {
    n = 0;
    while (data[n] != 0) ++n;
  }
  str.Assign(data, n);
  return NS_OK;
}

PRUint32 NS_StringGetData(const nsAString& str, const PRUnichar** data) {
  if (data) *data = str.Data();
  return static_cast<PRUint32>(str.Length());
}
