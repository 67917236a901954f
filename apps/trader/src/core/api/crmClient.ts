import { ACCOUNT_SERVER_URL } from '../config'
import { createHttpClient } from './http'

/** Client of the maker's account server (broker directory); adds no headers of its own. */
export const crmClient = createHttpClient({ baseURL: () => ACCOUNT_SERVER_URL.replace(/\/+$/, '') })
