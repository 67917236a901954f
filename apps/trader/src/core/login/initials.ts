import type { SavedAccount } from '../stores/broker'

/** Initials of a saved account: the holder's, else the broker's first two letters, else "??". */
export function accountInitials(account: Pick<SavedAccount, 'first_name' | 'last_name' | 'name'>): string {
  const first = (account.first_name ?? '').trim()
  const last = (account.last_name ?? '').trim()
  if (first && last) return (first[0] + last[0]).toUpperCase()
  const name = (account.name ?? '').trim()
  if (name) return name.slice(0, 2).toUpperCase()
  return '??'
}

export function brokerInitials(name: string | undefined): string {
  return (name ?? '').slice(0, 2).toUpperCase()
}
