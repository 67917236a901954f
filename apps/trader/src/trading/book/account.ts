import { useAuthStore } from '@/core'

/** The signed-in account's id; account 1 stands in when nobody is signed in. */
export function signedInAccountId(): number {
  const id = Number(useAuthStore().loggedUser?.id)
  return Number.isFinite(id) && id > 0 ? id : 1
}
