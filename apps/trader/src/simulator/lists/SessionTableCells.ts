import { pageLocale } from '@/kit'
export const shortDate = (iso: string) => (iso ? new Date(iso).toLocaleDateString(pageLocale()) : '')
export const dateTime = (iso: string) => (iso ? new Date(iso).toLocaleString(pageLocale()) : '')
